#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/text/hex_text.h"
#include "CommonLib/text/interval_and_range_text.h"
#include "CommonLib/text/string_ops.h"

TEST(FormatInterval, LargestUnitAndTheNextOneWhenNotZero) {
    struct Case {
        uint64_t milliseconds;
        const char* text;
    } cases[] = {
        {0, "0 msec"},
        {999, "999 msec"},
        {1000, "1000 msec"},  // a unit is taken only above its divisor
        {1001, "1 second(s) and 1 msec"},
        {1500, "1 second(s) and 500 msec"},
        {60000, "60 second(s)"},
        {61000, "1 minute(s) and 1 second(s)"},
        {3600000, "60 minute(s)"},
        {3660000, "1 hour(s) and 1 minute(s)"},
        {90061000, "1 day(s) and 1 hour(s)"},
        {86400000ull * 400 + 1, "400 day(s)"},
        {UINT64_MAX, "213503982334 day(s) and 14 hour(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.milliseconds);
        EXPECT_EQ(util::format_interval(c.milliseconds), c.text);
    }
}

TEST(FormatRanges, SortedRunsJoinedByCommas) {
    struct Case {
        std::vector<uint64_t> values;
        const char* text;
    } cases[] = {
        {{9, 1, 2, 3, 5, 7, 8}, "1-3, 5, 7-9"},
        {{5}, "5"},
        {{1, 2}, "1-2"},
        {{1, 3}, "1, 3"},
        {{3, 1, 2, 10}, "1-3, 10"},
        {{4, 4}, "4, 4"},
        {{}, ""},
        {{UINT64_MAX, UINT64_MAX - 1, 0}, "0, 18446744073709551614-18446744073709551615"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(util::format_ranges(c.values), c.text);
    }
}

TEST(ShortWideTexts, HexDigitsBooleansAndCommaLists) {
    EXPECT_TRUE(util::wstr_is_hex(L"00ff"));
    EXPECT_TRUE(util::wstr_is_hex(L"0123456789ABCDEFabcdef"));
    EXPECT_FALSE(util::wstr_is_hex(L"0x1f"));
    EXPECT_FALSE(util::wstr_is_hex(L""));
    EXPECT_FALSE(util::wstr_is_hex(L"ag"));

    EXPECT_FALSE(util::wstr_parse_bool(L"FALSE"));
    EXPECT_FALSE(util::wstr_parse_bool(L"0"));
    EXPECT_TRUE(util::wstr_parse_bool(L""));
    EXPECT_TRUE(util::wstr_parse_bool(L"true"));
    EXPECT_TRUE(util::wstr_parse_bool(L"no"));

    EXPECT_EQ(util::wstr_join_comma({L"a", L"b"}, true), "{a}, {b}");
    EXPECT_EQ(util::wstr_join_comma({L"a", L"b"}, false), "a, b");
    EXPECT_EQ(util::wstr_join_comma({}, true), "");
    // The "C" locale cannot write a character beyond ASCII: the conversion's error passes.
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_THROW(util::wstr_join_comma({L"\u00e4"}, false), std::exception);
}
