// Hex text of integers and byte buffers, and the reverse conversion of hex text into bytes.
// Fingerprints, opaque data fields and diagnostic dumps are written with these.
//
//   util::to_hex<unsigned short>(0x0023, true);      // "23"
//   util::bytes_to_hex_spaced(2, "\x0a\xff");        // "0a ff"
//   util::hex_to_bytes("0aFf");                      // bytes 0A FF
//
// Digits are lower case, most significant nibble first; signed values are written by their
// two's-complement pattern (-1 as 16 bits gives "ffff"). The "0x"-prefixed forms are
// util::to_hex_0x (number_text.h). All functions are free of shared state, safe in any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"

namespace util {

namespace detail {
// The value 0-15 of a hex digit in either case; -1 for any other byte.
int hex_digit_value(char c);
// `digits` hex digits of the low bits of `value`; with trim, leading zero bytes (pairs of '0')
// are dropped when the first digit is '0', keeping at least the last byte.
std::string integer_to_hex(uint64_t value, unsigned digits, bool trim);
}  // namespace detail

// 2, 4, 8 or 16 digits (the full width of T), no prefix. With trim and a first digit of 0,
// whole leading zero bytes are dropped, the last byte always kept: for 16 bits 0x0123 gives
// "0123", 0x0023 gives "23", 0 gives "00". Never fails beyond memory exhaustion.
template <typename T>
std::string to_hex(T value, bool trim = false) {
    static_assert(std::is_integral<T>::value && !std::is_same<T, bool>::value, "to_hex takes integers");
    using unsigned_t = std::make_unsigned_t<T>;
    return detail::integer_to_hex(static_cast<uint64_t>(static_cast<unsigned_t>(value)),
                                  static_cast<unsigned>(sizeof(T) * 2), trim);
}

// to_hex as wide text (the same ASCII digits).
template <typename T>
std::wstring to_whex(T value, bool trim = false) {
    const std::string narrow = to_hex(value, trim);
    return std::wstring(narrow.begin(), narrow.end());  // hex digits are ASCII
}

// Two digits, high nibble first.
std::string byte_to_hex(unsigned char byte);

// The pairs of the `count` bytes at `data` separated by one blank, none at either end;
// a count of 0 gives "".
std::string bytes_to_hex_spaced(size_t count, const void* data);

// The pairs of the bytes without separator.
std::string bytes_to_hex(size_t count, const void* data);
std::string bytes_to_hex(const std::vector<unsigned char>& bytes);
std::string bytes_to_hex(const std::vector<char>& bytes);

// A new byte array of size(text) / 2 bytes, each from a pair of hex digits ('0'-'9', 'a'-'f',
// 'A'-'F'); "" gives an empty array. Never returns a null pointer; the caller owns the array.
// Throws exc::runtime_exc_t "Invalid length of the data." for an odd length or
// "Cannot convert letter '%1' to digit." (%1 the character), each with the trace line
// "Failed to convert string to binary array, specified string: '%1'." (%1 the whole text).
boost::shared_ptr<cnt::array_t<char>> hex_to_bytes(const std::string& text);

// Whether `text` is not empty and every unit is one of the 22 hex digits "0"-"9", "A"-"F",
// "a"-"f" ("0x1f" is not: no prefix). The digit set is built once, on first use, under the
// guard of local statics.
bool wstr_is_hex(const std::wstring& text);

}  // namespace util
