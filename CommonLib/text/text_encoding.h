// Conversions between the four text forms of the system: narrow UTF-8 (the normal form),
// wide text (one 32-bit unit per code point), UTF-16 (one serialised stream form) and the
// locale's multibyte form (for interfaces of the operating system).
//
//   const std::wstring w = util::utf8_to_wide(text);      // throws on malformed UTF-8
//   const std::string s = util::wide_to_utf8(w);          // never fails on content
//
// Two families that must stay distinct:
// - UTF-8 family (utf8_to_wide, wide_to_utf8, the UTF-16 functions): independent of the locale.
// - Locale family (wide_to_mb, mb_to_wide, mb_to_utf8): wcstombs/mbstowcs in the process's
//   current LC_CTYPE locale, which they never change.
// Each throwing form has a non-throwing twin right beside it whose failure result is fixed;
// the twins catch standard exceptions only (wide_to_utf8_nothrow catches everything).
// Throwing forms raise exc::runtime_exc_t with the texts below (the raw input in place of
// "%1", unescaped, so it may not be valid UTF-8) and keep errno; utfcpp's exceptions pass
// through unchanged. All functions are free of shared state and safe in any thread.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"

namespace util {

// UTF-8 to wide. Checks the structure only (lead bytes, continuation bytes, cut-off
// sequences); overlong forms, surrogates and values above 0x10FFFF are decoded as they stand
// (C0 80 gives 0, ED A0 80 gives 0xD800, F4 90 80 80 gives 0x110000).
// Throws "Multibyte UTF8 string cannot be converted to unicode string. Source string: [%1].".
std::wstring utf8_to_wide(const std::string& text);
// On a standard exception: L"UTF8 -> UTF16 failed. Raw: " and two characters per input byte,
// '0' + high nibble then '0' + low nibble (so 0xC3 gives "<3").
std::wstring utf8_to_wide_nothrow(const std::string& text);

// True when utf8_to_wide takes the text and wide_to_utf8 gives back the very same bytes: every
// sequence whole and in its shortest form (no overlong "B"). Such a text may be read as UTF-8
// where a reader would otherwise go through its wide form.
bool is_canonical_utf8(const std::string& text);

// Whether utf8_to_wide takes the text, told without converting it.
bool utf8_decodes(const std::string& text);
// wide_to_utf8(utf8_to_wide(text)) without the wide form between (four bytes a character): each
// sequence in its shortest form. A text utf8_to_wide refuses raises its error, with the source
// quoted by its first 128 bytes, "..., length: " and its length when it is longer.
std::string utf8_reencoded(const std::string& text);

// Wide to UTF-8 without any content check: surrogates become 3-byte forms, units above
// 0x1FFFFF lose their bits above bit 20. Only allocation can fail.
std::string wide_to_utf8(const std::wstring& text);
// The empty string if anything at all is thrown.
std::string wide_to_utf8_nothrow(const std::wstring& text) noexcept;

// Wide to the locale's multibyte form. Throws
// "Unicode string cannot be converted to multibyte string. Failed to get buffer size. " (the
// size query failed or gave 0, e.g. a first unit of 0) or
// "Unicode string cannot be converted to multibyte string." (the conversion itself failed).
std::string wide_to_mb(const std::wstring& text);
// "UNICODE->ANSI failed" on a standard exception.
std::string wide_to_mb_nothrow(const std::wstring& text);

// The locale's multibyte form to wide. Throws
// "Multibyte string cannot be converted to unicode string. Failed to get buffer size. Source string: [%1]."
// or "Multibyte string cannot be converted to unicode string. Source string: [%1].".
std::wstring mb_to_wide(const std::string& text);
// L"ANSI -> UNICODE failed." on a standard exception.
std::wstring mb_to_wide_nothrow(const std::string& text);

// The locale's multibyte form to UTF-8 (mb_to_wide, then wide_to_utf8); fails as mb_to_wide.
std::string mb_to_utf8(const std::string& text);
// The input unchanged on a standard exception.
std::string mb_to_utf8_nothrow(const std::string& text);

// Wide to UTF-16 (wide_to_utf8, then utf8::utf8to16): code points above 0xFFFF become
// surrogate pairs. Throws utf8::invalid_code_point for a surrogate unit or a unit above
// 0x10FFFF, utf8::invalid_utf8 or utf8::not_enough_room for what utfcpp rejects.
std::u16string wide_to_utf16(const std::wstring& text);

// Appends the UTF-8 form of the UTF-16 units [first, last) to `target` (utf8::utf16to8).
// Throws utf8::invalid_utf16 for a high surrogate not followed by a low one, a high surrogate
// at the end or a lone low surrogate; the bytes appended before the fault stay in `target`.
void utf16_to_utf8(const char16_t* first, const char16_t* last, std::string& target);

// UTF-16 to wide (utf16_to_utf8 into an empty string, then utf8_to_wide); fails as those do.
std::wstring utf16_to_wide(const std::u16string& text);

// ---- Built on the conversions -----------------------------------------------------------

// `text` repeated `count` times (nothing for a count of 0 or less), converted through UTF-8.
std::wstring wstr_repeat(const std::wstring& text, int count);

// The CRC-32 (util::crc32) of the wide_to_mb form of `text`; 0 when that form is empty.
// A text the locale cannot convert raises the texts of wide_to_mb.
uint32_t wstr_crc32(const std::wstring& text);
// The same CRC-32 as lower-case hex wide text without prefix or leading zeros (L"0" for 0).
std::wstring wstr_crc32_hex(const std::wstring& text);

// A new byte array with the raw bytes of the text's units: 4 bytes per unit in host byte
// order, no terminator. The caller owns the returned array.
boost::shared_ptr<cnt::array_t<char>> wstr_to_units(const std::wstring& text);

}  // namespace util
