#include <exception>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/text/str_t.h"

TEST(StrT, FormsAreComputedOnDemandAndKept) {
    const util::str_t narrow(std::string("/tmp/a"));
    EXPECT_FALSE(narrow.HasWide());
    EXPECT_EQ(narrow.GetUtf16(), L"/tmp/a");
    EXPECT_TRUE(narrow.HasWide());

    const util::str_t wide(std::wstring(L"/tmp/\u00e4"));
    EXPECT_EQ(wide.GetUtf8(), "/tmp/\xc3\xa4");

    const util::str_t broken(std::string("\xff"));
    try {
        broken.GetUtf16();
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("\n--tr:Failed to get Utf16 string."), std::string::npos) << what;
    }
    EXPECT_EQ(broken.GetUtf8(), "\xff");
    EXPECT_FALSE(broken.HasWide());

    const util::str_t a(std::string("a"));
    const util::str_t b(std::wstring(L"b"));
    EXPECT_TRUE(util::str_t_less()(a, b));
    EXPECT_FALSE(util::str_t_less()(b, a));
    EXPECT_EQ((a + b).GetUtf8(), "ab");
    EXPECT_TRUE(util::str_t_less_nocase()(util::str_t(std::string("A")), util::str_t(std::string("b"))));
}
