#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/base64_conversion.h"
#include "CommonLib/files/hex_array.h"
#include "tests/support/what_of.h"

TEST(Base64Conversion, EncodesBytesAndDecodesTextUpToTheFirstZeroByte) {
    EXPECT_EQ(util::to_base64(std::string("abc")), "YWJj");
    EXPECT_EQ(util::to_base64(std::vector<char>{'a', 'b', 'c'}), "YWJj");
    EXPECT_EQ(util::to_base64(std::string()), "");
    EXPECT_EQ(util::to_base64(std::string("\xff\x00\x01", 3)), "/wAB");
    EXPECT_EQ(util::from_base64("YWJj"), "abc");
    // 61 00 62: the zero byte and all after it are dropped.
    EXPECT_EQ(util::from_base64(util::to_base64(std::string("a\0b", 3))), "a");
    EXPECT_EQ(util::from_base64(""), "");
}

TEST(HexToArray, DecodesPairsSkipsBlanksAndPadsWithZeroBytes) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"0a 1B", std::string("\x0a\x1b\x00\x00", 4)},
        {"abc", std::string("\xab\x0c\x00", 3)},  // the last character alone
        {"", std::string(2, '\0')},
        {"ff", std::string("\xff\x00\x00", 3)},
        {"  ", std::string(3, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto array = util::hex_to_array(c.text);
        EXPECT_EQ(std::string(array->begin(), array->end()), c.bytes);
    }
}

TEST(HexToArray, GroupWithoutHexDigitFails) {
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([] { util::hex_to_array("zz"); }),
              "Cannot convert string value to signed integer. Given string: [zz].");
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([] { util::hex_to_array("0a zz"); }),
              "Cannot convert string value to signed integer. Given string: [zz].");
}
