#include <climits>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/runtime_exc_with_stack.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/tests/failure_lines.h"

namespace {

using test_support::first_line;

std::string Signed(const std::string& text) {
    return "Cannot convert string value to signed integer. Given string: [" + text + "].";
}

std::string Unsigned(const std::string& text) {
    return "Cannot convert string value to unsigned integer. Given string: [" + text + "].";
}

}  // namespace

TEST(IntegerParsing, FollowsTheCLibraryRules) {
    EXPECT_EQ(util::str_to_long(" 42abc"), 42);
    EXPECT_EQ(util::str_to_long("-7"), -7);
    EXPECT_EQ(util::str_to_long("0x1F", 0), 31);
    EXPECT_EQ(util::str_to_long("017", 0), 15);
    EXPECT_EQ(util::str_to_long("ff", 16), 255);
    EXPECT_EQ(util::str_to_long("99999999999999999999"), LONG_MAX);  // clamped, no error
    EXPECT_EQ(util::str_to_ulong("-1"), ULONG_MAX);
    EXPECT_EQ(util::str_to_ullong("18446744073709551615"), ULLONG_MAX);
    EXPECT_EQ(util::str_to_ullong("10", 2), 2u);
    EXPECT_EQ(util::str_to_llong("-9223372036854775808"), LLONG_MIN);
    EXPECT_EQ(util::str_to_llong("xyz", 10), 0);  // only the empty text is rejected by this form
    EXPECT_EQ(util::str_to_int("-2147483648"), INT_MIN);
    EXPECT_EQ(util::wstr_to_ullong(L"123"), 123u);
    EXPECT_EQ(util::wstr_to_ulong(L"4294967295"), 4294967295u);
    EXPECT_EQ(util::wstr_to_int(L"-5"), -5);
}

TEST(IntegerParsing, RejectsTextsWithoutANumber) {
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string expected;
    } cases[] = {
        {"str_to_long", [] { util::str_to_long("abc"); }, Signed("abc")},
        {"str_to_long base", [] { util::str_to_long("zz", 16); }, Signed("zz")},
        {"str_to_int", [] { util::str_to_int(""); }, Signed("")},
        {"str_to_llong", [] { util::str_to_llong(" "); }, Signed(" ")},
        {"str_to_llong base", [] { util::str_to_llong("", 10); }, Signed("")},
        {"str_to_ulong", [] { util::str_to_ulong("-"); }, Unsigned("-")},
        {"str_to_ulong base", [] { util::str_to_ulong("g", 16); }, Unsigned("g")},
        {"str_to_ullong", [] { util::str_to_ullong("x1"); }, Unsigned("x1")},
        {"str_to_ullong base", [] { util::str_to_ullong("", 8); }, Unsigned("")},
        {"wstr_to_ullong", [] { util::wstr_to_ullong(L"\u00e9"); }, Unsigned("\xc3\xa9")},
        {"wstr_to_ulong", [] { util::wstr_to_ulong(L"n"); }, Unsigned("n")},
        {"wstr_to_int", [] { util::wstr_to_int(L"n"); }, Signed("n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(first_line<exc::runtime_exc_t>(c.call), c.expected);
    }
}

// The 32-bit forms used to keep only the low 32 bits ("4294967297" gave 1); a value that does
// not fit is a cast error now.
TEST(IntegerParsing, ThirtyTwoBitFormsRangeTestTheFullValue) {
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* expected;
    } cases[] = {
        {"str_to_int above", [] { util::str_to_int("4294967297"); },
         "Unable to cast value from [l] to [i]. Value: [4294967297]"},
        {"str_to_int below", [] { util::str_to_int("-2147483649"); },
         "Unable to cast value from [l] to [i]. Value: [-2147483649]"},
        {"wstr_to_int", [] { util::wstr_to_int(L"2147483648"); },
         "Unable to cast value from [l] to [i]. Value: [2147483648]"},
        {"wstr_to_ulong", [] { util::wstr_to_ulong(L"4294967296"); },
         "Unable to cast value from [m] to [j]. Value: [4294967296]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(first_line<exc::CRuntimeExcWithStack>(c.call), c.expected);
    }
}
