// from_text<T>: typed reading of a value from text, for the typed getters of XML attributes
// and configuration values, version parsing and the tick-timestamp text.
//
//   unsigned short port = 0;
//   from_text("6960", port);      // 6960
//   from_text("65536", port);     // throws "Unable to cast value from [j] to [t]. Value: [65536]"
//
// The text is read with the parser of the table; a value wider than T is range-tested
// (range_cast, range_cast.h) before it is narrowed, so nothing wraps silently:
//
//   T                  reading                              then
//   bool               util::parse_bool                     -
//   short              as int                               range_cast<short>: "i" -> "s"
//   int                util::str_to_long                    range_cast<int>: "l" -> "i"
//   long               util::str_to_llong(text, 10)         -
//   unsigned char      as unsigned int                      range_cast<unsigned char>: "j" -> "h"
//   unsigned short     as unsigned int                      range_cast<unsigned short>: "j" -> "t"
//   unsigned int       util::str_to_ulong                   range_cast<unsigned int>: "m" -> "j"
//   unsigned long      util::from_string<unsigned long long> -
//   float, double      util::from_string<T>                 range_cast<T>: a NaN fails
//   guid::guid_t       guid::guid_t(text)                   -
//   byte array         util::hex_to_bytes                   - (the previous array is released)
//
// The parsers' own failures ("Cannot convert string value to unsigned integer. Given string:
// [%1]." and the like) pass unchanged; a value that does not fit raises the cast error
// "Unable to cast value from [%1] to [%2]. Value: [%3]" (exc::CRuntimeExcWithStack) with
// errno kept. On any failure `out` is unchanged. Pure; safe in any thread.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"

namespace guid {
class guid_t;
}  // namespace guid

// Reads `text` as a T into `out` (see the file comment). Only the types of the table exist.
template <typename T>
void from_text(const std::string& text, T& out);

template <>
void from_text<bool>(const std::string& text, bool& out);
template <>
void from_text<short>(const std::string& text, short& out);
template <>
void from_text<int>(const std::string& text, int& out);
template <>
void from_text<long>(const std::string& text, long& out);
template <>
void from_text<unsigned char>(const std::string& text, unsigned char& out);
template <>
void from_text<unsigned short>(const std::string& text, unsigned short& out);
template <>
void from_text<unsigned int>(const std::string& text, unsigned int& out);
template <>
void from_text<unsigned long>(const std::string& text, unsigned long& out);
template <>
void from_text<float>(const std::string& text, float& out);
template <>
void from_text<double>(const std::string& text, double& out);
template <>
void from_text<guid::guid_t>(const std::string& text, guid::guid_t& out);
template <>
void from_text<boost::shared_ptr<cnt::array_t<char>>>(const std::string& text,
                                                      boost::shared_ptr<cnt::array_t<char>>& out);
