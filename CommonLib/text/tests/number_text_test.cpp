#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/number_text.h"

namespace {

// The what() of the exc::runtime_exc_t that `call` raises, "" when it raises nothing.
std::string RuntimeError(const std::function<void()>& call) {
    try {
        call();
    } catch (const exc::runtime_exc_t& e) {
        EXPECT_EQ(e.get_code(), 0);
        return e.what();
    }
    return "";
}

const std::string kEmpty = "Failed to convert {string} to numeric type: Incorrect parameter <value: {empty}>";
const std::string kTooHuge = "Failed to convert {string} to numeric type: Too huge value";

}  // namespace

TEST(NumberText, DecimalOfEveryIntegerType) {
    EXPECT_EQ(util::to_string<char>('A'), "65");
    EXPECT_EQ(util::to_string<char>('\xff'), "-1");
    EXPECT_EQ(util::to_string<unsigned char>(0xFF), "255");
    EXPECT_EQ(util::to_string<short>(-32768), "-32768");
    EXPECT_EQ(util::to_string<unsigned short>(65535), "65535");
    EXPECT_EQ(util::to_string<int>(std::numeric_limits<int>::min()), "-2147483648");
    EXPECT_EQ(util::to_string<unsigned int>(4294967295u), "4294967295");
    EXPECT_EQ(util::to_string<long>(std::numeric_limits<long>::min()), "-9223372036854775808");
    EXPECT_EQ(util::to_string<long long>(-1), "-1");
    EXPECT_EQ(util::to_string<unsigned long>(0), "0");
    EXPECT_EQ(util::to_string<unsigned long long>(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ(util::to_wstring<char>('A'), L"65");
    EXPECT_EQ(util::to_wstring<unsigned long>(42), L"42");
}

TEST(NumberText, FixedPointRoundsAsPrintf) {
    EXPECT_EQ(util::to_string_fixed<double>(2.5, 0), "2");
    EXPECT_EQ(util::to_string_fixed<double>(3.5, 0), "4");
    EXPECT_EQ(util::to_string_fixed<double>(1.005, 2), "1.00");  // the nearest double lies below
    EXPECT_EQ(util::to_string_fixed<double>(3, 3), "3.000");
    EXPECT_EQ(util::to_string_fixed<float>(0.5f, 1), "0.5");
    EXPECT_EQ(util::to_string<double>(0.1), "0.1000");
    EXPECT_EQ(util::to_string_fixed<double>(1e20, 1), "100000000000000000000.0");
    EXPECT_EQ(util::to_string_fixed<double>(-1.25, 1), "-1.2");
    EXPECT_EQ(util::to_wstring_fixed<double>(1.5, 2), L"1.50");
    // No exponent form: every digit of a huge value.
    EXPECT_EQ(util::to_string_fixed<double>(1e300, 0).size(), 301u);
}

TEST(NumberText, LenientReadingNeverFails) {
    EXPECT_EQ(util::from_string<int>(" 42abc"), 42);
    EXPECT_EQ(util::from_string<int>("abc"), 0);
    EXPECT_EQ(util::from_string<int>(""), 0);
    EXPECT_EQ(util::from_string<int>("99999999999"), 2147483647);
    EXPECT_EQ(util::from_string<int>("-99999999999"), -2147483647 - 1);
    EXPECT_EQ(util::from_string<unsigned int>("-1"), 4294967295u);
    EXPECT_EQ(util::from_string<long>("-12"), -12);
    EXPECT_EQ(util::from_string<unsigned long long>("18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(util::from_string<double>("1e3"), 1000.0);
    EXPECT_EQ(util::from_string<float>("2.5x"), 2.5f);
    EXPECT_EQ(util::from_wstring<int>(L" 17"), 17);
    EXPECT_EQ(util::from_wstring<unsigned long long>(L"9"), 9u);
}

TEST(NumberText, WholeTextDecimalTakesOnlyANumberOfTheType) {
    // Each text read as a uint16_t, an int32_t and a uint64_t; empty where it is refused.
    using u16_t = std::optional<uint16_t>;
    using i32_t = std::optional<int32_t>;
    using u64_t = std::optional<uint64_t>;
    const std::optional<uint16_t> none16;
    const std::optional<int32_t> none32;
    const std::optional<uint64_t> none64;
    struct Case {
        const char* text;
        std::optional<uint16_t> as_u16;
        std::optional<int32_t> as_i32;
        std::optional<uint64_t> as_u64;
    } cases[] = {
        {"6960", u16_t(6960), i32_t(6960), u64_t(6960)},
        {"0", u16_t(0), i32_t(0), u64_t(0)},
        {"007", u16_t(7), i32_t(7), u64_t(7)},
        {"-1", none16, i32_t(-1), none64},
        {"-0", none16, i32_t(0), none64},
        {"65536", none16, i32_t(65536), u64_t(65536)},
        {"2147483648", none16, none32, u64_t(2147483648u)},
        {"-2147483648", none16, i32_t(-2147483647 - 1), none64},
        {"18446744073709551615", none16, none32, u64_t(18446744073709551615ull)},
        {"18446744073709551616", none16, none32, none64},
        {"", none16, none32, none64},
        {"six", none16, none32, none64},
        {"10s", none16, none32, none64},
        {"20MB", none16, none32, none64},
        {" 5", none16, none32, none64},
        {"5 ", none16, none32, none64},
        {"+5", none16, none32, none64},
        {"0x10", none16, none32, none64},
        {"1e3", none16, none32, none64},
        {"-", none16, none32, none64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.text + "]");
        uint16_t u16 = 77;
        EXPECT_EQ(util::parse_decimal(c.text, u16), c.as_u16.has_value());
        EXPECT_EQ(u16, c.as_u16.value_or(77));
        int32_t i32 = 77;
        EXPECT_EQ(util::parse_decimal(c.text, i32), c.as_i32.has_value());
        EXPECT_EQ(i32, c.as_i32.value_or(77));
        uint64_t u64 = 77;
        EXPECT_EQ(util::parse_decimal(c.text, u64), c.as_u64.has_value());
        EXPECT_EQ(u64, c.as_u64.value_or(77));
    }
}

TEST(NumberText, ByteSizesInUnitsOf1024) {
    struct Case {
        uint64_t bytes;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {1023, "1023"},
        {1024, "1.000 KiB"},
        {1536, "1.500 KiB"},
        {0xFFFFF, "1023.999 KiB"},
        {1048576, "1.000 MiB"},
        {1073741824, "1.000 GiB"},
        {1099511627775ull, "1024.000 GiB"},  // rounding shows 1024 just below the TiB step
        {1099511627776ull, "1.000 TiB"},
        {1125899906842624ull, "1024.000 TiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(util::format_byte_size(c.bytes), c.expected);
    }
}

TEST(NumberText, SizeBreakdownWritesEveryLowerUnit) {
    EXPECT_EQ(util::format_size_breakdown(0), "0");
    EXPECT_EQ(util::format_size_breakdown(5), "5 (5)");
    EXPECT_EQ(util::format_size_breakdown(1024), "1 Kb,0 (1024)");
    EXPECT_EQ(util::format_size_breakdown(1048581), "1 Mb,0 Kb,5 (1048581)");
    // Tb is the highest unit: 2^50 shows 0 Tb (1024 mod 1024) and the exact count.
    EXPECT_EQ(util::format_size_breakdown(1ull << 50), "0 Tb,0 Gb,0 Mb,0 Kb,0 (1125899906842624)");
}

TEST(NumberText, ThousandsGroups) {
    EXPECT_EQ(util::format_thousands(0), "0");
    EXPECT_EQ(util::format_thousands(12), "12");
    EXPECT_EQ(util::format_thousands(999), "999");
    EXPECT_EQ(util::format_thousands(1000), "1,000");
    EXPECT_EQ(util::format_thousands(1000001), "1,000,001");
    EXPECT_EQ(util::format_thousands(18446744073709551615ull), "18,446,744,073,709,551,615");
}

TEST(NumberText, HexWithPrefixHasTheFullWidth) {
    EXPECT_EQ(util::to_hex_0x<unsigned char>(10), "0x0a");
    EXPECT_EQ(util::to_hex_0x<unsigned char>(255), "0xff");
    EXPECT_EQ(util::to_hex_0x<unsigned short>(10), "0x000a");
    EXPECT_EQ(util::to_hex_0x<unsigned int>(10), "0x0000000a");
    EXPECT_EQ(util::to_hex_0x<int>(-1), "0xffffffff");
    EXPECT_EQ(util::to_hex_0x<int>(-2), "0xfffffffe");
    EXPECT_EQ(util::to_hex_0x<unsigned long long>(0), "0x0000000000000000");
    EXPECT_EQ(util::to_hex_0x(static_cast<const void*>(nullptr)), "0x0000000000000000");
    EXPECT_EQ(util::to_hex_0x(reinterpret_cast<const void*>(0x7f00deadbeefull)), "0x00007f00deadbeef");
    EXPECT_EQ(util::char_to_hex4('\x41'), "0041");
    EXPECT_EQ(util::char_to_hex4('\xc3'), "ffc3");
}

TEST(ParseHex, ReadsDigitsOfEveryWidth) {
    EXPECT_EQ(util::parse_hex<unsigned char>("ff"), 255);
    EXPECT_EQ(util::parse_hex<signed char>("7f"), 127);
    EXPECT_EQ(util::parse_hex<short>("7FFF"), 32767);
    EXPECT_EQ(util::parse_hex<unsigned short>("ffff"), 65535);
    EXPECT_EQ(util::parse_hex<unsigned int>("FFFFFFFF"), 4294967295u);
    EXPECT_EQ(util::parse_hex<int>("7fffffff"), 2147483647);
    EXPECT_EQ(util::parse_hex<long long>("7fffffffffffffff"), std::numeric_limits<long long>::max());
    EXPECT_EQ(util::parse_hex<unsigned long long>("ffffffffffffffff"), 18446744073709551615ull);
    EXPECT_EQ(util::parse_hex<unsigned char>("00000000000000000000ff"), 255);  // leading zeros never overflow
    EXPECT_EQ(util::parse_hex<unsigned int>(L"aB"), 0xABu);
}

TEST(ParseHex, FailuresHaveTheirFixedTexts) {
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string expected;
    } cases[] = {
        {"empty", [] { util::parse_hex<int>(""); }, kEmpty},
        {"empty wide", [] { util::parse_hex<unsigned int>(L""); }, kEmpty},
        {"bad character", [] { util::parse_hex<int>("1g"); },
         "Failed to convert hex-char 'g' ('\\103') to number"},
        {"prefix", [] { util::parse_hex<int>("0x10"); },
         "Failed to convert hex-char 'x' ('\\120') to number"},
        {"blank", [] { util::parse_hex<int>(" 1"); }, "Failed to convert hex-char ' ' ('\\32') to number"},
        {"high byte as unsigned code", [] { util::parse_hex<int>("\xe9"); },
         "Failed to convert hex-char '\xe9' ('\\233') to number"},
        {"unsigned 8 bits", [] { util::parse_hex<unsigned char>("100"); }, kTooHuge},
        {"signed 8 bits", [] { util::parse_hex<signed char>("80"); }, kTooHuge},
        {"signed 32 bits", [] { util::parse_hex<int>("80000000"); }, kTooHuge},
        {"unsigned 64 bits", [] { util::parse_hex<unsigned long long>("10000000000000000"); }, kTooHuge},
        {"size checked before the bad character", [] { util::parse_hex<unsigned int>("fffffffffg"); },
         kTooHuge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RuntimeError(c.call), c.expected);
    }
}

TEST(UintToStr, DecimalWithoutSignOrPadding) {
    EXPECT_EQ(util::uint_to_str(0), "0");
    EXPECT_EQ(util::uint_to_str(1000), "1000");
    EXPECT_EQ(util::uint_to_str(4294967295u), "4294967295");
}
