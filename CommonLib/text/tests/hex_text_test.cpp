#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/hex_text.h"

TEST(HexText, IntegersInFullWidthOrTrimmedByWholeBytes) {
    struct Case {
        std::string got;
        const char* expected;
    } cases[] = {
        {util::to_hex<unsigned long long>(0x1f), "000000000000001f"},
        {util::to_hex<unsigned long long>(0x1f, true), "1f"},
        {util::to_hex<unsigned int>(0x10000000, true), "10000000"},
        {util::to_hex<unsigned int>(0x00012345, true), "012345"},
        {util::to_hex<unsigned int>(0x23), "00000023"},
        {util::to_hex<int>(-2), "fffffffe"},
        {util::to_hex<int>(-2, true), "fffffffe"},
        {util::to_hex<short>(-1), "ffff"},
        {util::to_hex<unsigned short>(0x1234, true), "1234"},
        {util::to_hex<unsigned short>(0x0123, true), "0123"},  // the zero nibble of a non-zero byte stays
        {util::to_hex<unsigned short>(0x0023, true), "23"},
        {util::to_hex<unsigned short>(0, true), "00"},
        {util::to_hex<unsigned char>(0x05, true), "05"},
        {util::to_hex<signed char>(-128), "80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.got, c.expected);
    }
    EXPECT_EQ(util::to_whex<unsigned short>(0xab), L"00ab");
}

TEST(HexText, BytesAsPairs) {
    const unsigned char bytes[] = {0x0a, 0xff};
    EXPECT_EQ(util::bytes_to_hex_spaced(2, bytes), "0a ff");
    const unsigned char seven = 7;
    EXPECT_EQ(util::bytes_to_hex_spaced(1, &seven), "07");
    EXPECT_EQ(util::bytes_to_hex_spaced(0, nullptr), "");
    EXPECT_EQ(util::bytes_to_hex(2, bytes), "0aff");
    EXPECT_EQ(util::bytes_to_hex(std::vector<unsigned char>{0xde, 0xad}), "dead");
    EXPECT_EQ(util::bytes_to_hex(std::vector<char>{'\x01', '\x80'}), "0180");
    EXPECT_EQ(util::byte_to_hex(0xc3), "c3");
}

TEST(HexText, HexToBytesAcceptsBothCases) {
    const auto bytes = util::hex_to_bytes("0aFf");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), std::string("\x0a\xff", 2));
    const auto empty = util::hex_to_bytes("");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(HexText, HexToBytesFailuresNameTheWholeText) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"abc",
         "Invalid length of the data.\n--tr:Failed to convert string to binary array, specified string: "
         "'abc'."},
        {"0g",
         "Cannot convert letter 'g' to digit.\n"
         "--tr:Failed to convert string to binary array, specified string: '0g'."},
        {"0 ",
         "Cannot convert letter ' ' to digit.\n"
         "--tr:Failed to convert string to binary array, specified string: '0 '."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            util::hex_to_bytes(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const exc::runtime_exc_t& e) {
            EXPECT_EQ(std::string(e.what()), c.expected);
        }
    }
}
