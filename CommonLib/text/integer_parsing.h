// Strict text-to-integer conversions: the C library's strtol family, but a text holding no
// number is an error instead of a silent 0. Configuration readers and the text casts
// (from_text<T>, errors/from_text.h) are built on them.
//
//   util::str_to_long(" 42abc");     // 42: white space and a sign accepted, the rest ignored
//   util::str_to_long("abc");        // throws the signed-integer text below with [abc]
//   util::str_to_int("4294967297");  // throws "Unable to cast value from [l] to [i]. Value: [4294967297]"
//
// The usual strtol rules hold: base 0 detects "0x" and "0"; reading stops at the first
// character that does not fit; a value out of the range of the C function's type is clamped
// to its limit; the unsigned forms negate a minus sign ("-1" gives the maximum).
// Rejected texts raise exc::runtime_exc_t with the text as %1:
//   signed forms    "Cannot convert string value to signed integer. Given string: [%1]."
//   unsigned forms  "Cannot convert string value to unsigned integer. Given string: [%1]."
// The forms with a 32-bit result never cut the value to its low bits: a value outside the
// result type raises the cast error of range_cast (errors/range_cast.h).
// No shared state; errno is left as the conversion set it. Safe in any thread.
#pragma once

#include <string>

namespace util {

// strtol base 10 / the given base; rejected when no character was consumed.
long str_to_long(const std::string& text);
long str_to_long(const std::string& text, int base);
// str_to_long(text), then range-tested to int ("[l] to [i]" cast error).
int str_to_int(const std::string& text);
// strtoll base 10; rejected when no character was consumed.
long long str_to_llong(const std::string& text);
// strtoll with the given base; rejected only when the text is empty: a non-empty text without
// digits gives 0.
long long str_to_llong(const std::string& text, int base);
// strtoul base 10 / the given base; rejected when no character was consumed.
unsigned long str_to_ulong(const std::string& text);
unsigned long str_to_ulong(const std::string& text, int base);
// strtoull base 10 / the given base; rejected when no character was consumed.
unsigned long long str_to_ullong(const std::string& text);
unsigned long long str_to_ullong(const std::string& text, int base);

// The wide text through util::wide_to_utf8, then strtoull base 10; %1 is the UTF-8 text.
unsigned long long wstr_to_ullong(const std::wstring& text);
// The wide text through util::wide_to_utf8, then strtoul base 10, range-tested to 32 bits
// ("[m] to [j]" cast error); %1 is the UTF-8 text.
unsigned int wstr_to_ulong(const std::wstring& text);
// The wide text through util::wide_to_mb (the locale's form), then strtol base 10,
// range-tested to int ("[l] to [i]" cast error); %1 is the multibyte text.
int wstr_to_int(const std::wstring& text);

}  // namespace util
