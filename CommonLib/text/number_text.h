// Numbers as text: decimal text of every integer type, fixed-point text of floating-point
// values, the lenient reading of numbers, byte counts in units of 1024, grouped thousands,
// "0x" hex of integers and pointers, and a strict reader of hex digits.
//
//   util::to_string(42u);                        // "42"
//   util::to_string_fixed(2.5, 0);               // "2" (printf rounding)
//   util::format_byte_size(1536);                // "1.500 KiB"
//   util::to_hex_0x<unsigned short>(10);         // "0x000a"
//   util::parse_hex<unsigned int>("FFFFFFFF");   // 4294967295, throws on anything but digits
//   util::parse_decimal("-1", port);              // false for a uint16_t port: no wrap
//
// Decimal texts are those of the standard stream in the "C" locale: '-' for negative values,
// no '+', no grouping, no leading zeros. Hex digits are lower case. Only parse_hex raises;
// every other function here is total. The strict C-library conversions with their own error
// texts (util::str_to_long and siblings) are in integer_parsing.h. No shared state: every
// function is safe in any thread.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "CommonLib/errors/format_arg.h"
#include "CommonLib/text/hex_text.h"
#include "CommonLib/text/text_encoding.h"

namespace util {

namespace detail {
std::string fixed_to_text(double value, int precision);
uint64_t parse_hex_digits(const std::string& text, uint64_t max);
}  // namespace detail

// Fixed notation with exactly `precision` digits after the point, rounded as printf rounds
// (to nearest on the exact stored value, ties to even); 0 (or less) gives no point. No
// exponent form, so a huge value gives all its digits.
template <typename T>
std::string to_string_fixed(T value, int precision) {
    static_assert(std::is_same<T, double>::value || std::is_same<T, float>::value,
                  "to_string_fixed takes float or double");
    return detail::fixed_to_text(static_cast<double>(value), precision);
}

// Decimal text of an integer: char is the number of the signed byte (65 gives "65", the byte
// 0xFF gives "-1"), unsigned char 0 to 255. For double: to_string_fixed(value, 4).
template <typename T>
std::string to_string(T value) {
    static_assert(
        (std::is_integral<T>::value && !std::is_same<T, bool>::value) || std::is_same<T, double>::value,
        "to_string takes integers or double");
    if constexpr (std::is_same<T, double>::value) {
        return to_string_fixed<double>(value, 4);
    } else if constexpr (std::is_same<T, char>::value) {
        return exc::detail::integer_to_text(static_cast<signed char>(value));
    } else if constexpr (std::is_signed<T>::value) {
        return exc::detail::integer_to_text(static_cast<long long>(value));
    } else {
        return exc::detail::unsigned_to_text(static_cast<unsigned long long>(value));
    }
}

// The decimal text of an unsigned 32-bit number: no sign, no padding.
inline std::string uint_to_str(uint32_t value) {
    return std::to_string(value);
}

// The digits of to_string<T> as wide text; the char types give the number.
template <typename T>
std::wstring to_wstring(T value) {
    static_assert(std::is_integral<T>::value && !std::is_same<T, bool>::value, "to_wstring takes integers");
    return utf8_to_wide(to_string<T>(value));
}

// to_string_fixed as wide text.
template <typename T>
std::wstring to_wstring_fixed(T value, int precision) {
    return utf8_to_wide(to_string_fixed<T>(value, precision));
}

// Lenient reading as the standard stream extracts a T (T = int, unsigned int, long,
// unsigned long long, float, double): leading white space skipped, a sign accepted, reading
// stops at the first character that cannot continue the number and the rest is ignored.
// No number gives 0; a number beyond the range gives the nearest limit; the unsigned types
// negate a minus sign modulo 2^width ("-1" gives the maximum). Never raises: callers that
// must tell 0 from garbage use from_text<T> (errors/from_text.h) or integer_parsing.h.
template <typename T>
T from_string(const std::string& text);
template <>
int from_string<int>(const std::string& text);
template <>
unsigned int from_string<unsigned int>(const std::string& text);
template <>
long from_string<long>(const std::string& text);
template <>
unsigned long long from_string<unsigned long long>(const std::string& text);
template <>
float from_string<float>(const std::string& text);
template <>
double from_string<double>(const std::string& text);

// Whole-text decimal reading, for settings and options whose value must be what it says: the
// text is one number of T and nothing else - digits, with one leading '-' only for a signed T;
// no blanks, no '+', no trailing letters ("20MB"), no value outside T (no clamping, no wrap of
// "-1" into an unsigned type). True and `out` set, or false and `out` untouched. Never raises.
template <typename T>
bool parse_decimal(const std::string& text, T& out) noexcept {
    static_assert(std::is_integral<T>::value && !std::is_same<T, bool>::value,
                  "parse_decimal takes integers");
    if (text.empty() || (std::is_unsigned<T>::value && text[0] == '-')) {
        return false;
    }
    T value{};
    const char* const end = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), end, value, 10);
    if (result.ec != std::errc() || result.ptr != end) {
        return false;
    }
    out = value;
    return true;
}

// The wide text through util::wide_to_utf8, then from_string<T> (T = int, unsigned int, long,
// unsigned long long).
template <typename T>
T from_wstring(const std::wstring& text);
template <>
int from_wstring<int>(const std::wstring& text);
template <>
unsigned int from_wstring<unsigned int>(const std::wstring& text);
template <>
long from_wstring<long>(const std::wstring& text);
template <>
unsigned long long from_wstring<unsigned long long>(const std::wstring& text);

// Below 1024 the plain number ("1023"); otherwise the value in the largest fitting unit up to
// TiB with 3 decimals: "1.500 KiB", "1.000 MiB", "1.000 GiB", "1024.000 TiB".
std::string format_byte_size(uint64_t bytes);

// The count split into units of 1024, highest first, then the count in parentheses:
// 5 gives "5 (5)", 1024 "1 Kb,0 (1024)", 1048581 "1 Mb,0 Kb,5 (1048581)"; 0 gives "0".
// Tb is the highest unit: from 2^50 on it shows only (n / 2^40) mod 1024.
std::string format_size_breakdown(uint64_t bytes);

// Decimal text with "," between groups of three digits: 1234567 gives "1,234,567".
std::string format_thousands(uint64_t value);

// "0x" and the value's digits zero-padded to the full width of the type: unsigned char 255
// gives "0xff", int -2 gives "0xfffffffe", unsigned long long 0 gives "0x0000000000000000".
template <typename T>
std::string to_hex_0x(T value) {
    return "0x" + to_hex<T>(value);
}
// The address as 16 digits; null gives "0x0000000000000000".
std::string to_hex_0x(const void* pointer);

// Four hex digits of the byte taken as a signed 8-bit value widened to 16 bits: 0x41 gives
// "0041", 0xC3 gives "ffc3".
std::string char_to_hex4(char byte);

// Strict hex reading (T = signed char, unsigned char, short, unsigned short, int,
// unsigned int, long long, unsigned long long): the text must be hex digits only, no prefix,
// sign or blanks; leading zeros never overflow. Raises exc::runtime_exc_t (code 0):
//   ""               "Failed to convert {string} to numeric type: Incorrect parameter <value: {empty}>"
//   a non-digit c    "Failed to convert hex-char 'c' ('\N') to number", N the byte's code 0-255
//   beyond T         "Failed to convert {string} to numeric type: Too huge value"
// Checks run in text order, so in "fffffffffg" for unsigned int the size fails first. For
// signed T the limit is the positive maximum: "80" does not fit signed char.
template <typename T>
T parse_hex(const std::string& text) {
    static_assert(std::is_integral<T>::value && !std::is_same<T, bool>::value, "parse_hex takes integers");
    return static_cast<T>(
        detail::parse_hex_digits(text, static_cast<uint64_t>(std::numeric_limits<T>::max())));
}
// The wide text through util::wide_to_utf8, then as above.
template <typename T>
T parse_hex(const std::wstring& text) {
    return parse_hex<T>(wide_to_utf8(text));
}

}  // namespace util
