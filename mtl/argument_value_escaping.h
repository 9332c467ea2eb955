// The two escapings that make any byte string safe inside an XML attribute of a command
// document, and their inverses. The full scheme (feature 1) maps
//   "~" -> "~~"   '"' -> "~="   "'" -> "~-"   tab -> "~t"   CR -> "~r"   LF -> "~n"
//   any other byte 0x00-0x1F -> "~c" and its value in two decimal digits ("~c01", "~c31")
// and copies every other byte (UTF-8 sequences included), so its output holds no quote and no
// byte below 0x20. The legacy scheme (feature 0) replaces only "~", '"', "'", CR and LF, in
// that order, and leaves tab and the other control bytes as they are.
//
//   mtl::EscapeArgumentValue("a\"b~");          // "a~=b~~"
//   mtl::UnescapeArgumentValue("a~=b~~");       // "a\"b~"
//
// Unescaping a bad sequence raises exc::runtime_exc_t "Failed to parse value (at point: N): bad
// sequence", N naming the check that failed (not a position): 1 a "~" ends the value, 2 "~c"
// ends it, 3 "~c" and one digit end it, 4 the two digits exceed 31, 5 an unknown byte follows
// "~", 7 a byte after "~c" that must be a digit is none; in the legacy scheme 6 a "~" ends the
// value, and any byte after "~" other than "-", "=", "n", "r", "~" raises "Failed to parse MTL
// argument value.". Escaping never fails. The wide forms convert to UTF-8 and back (util::wide_to_utf8,
// util::utf8_to_wide). Pure; safe in any thread.
#pragma once

#include <string>

namespace mtl {

std::string EscapeArgumentValue(const std::string& value);
std::wstring EscapeArgumentValue(const std::wstring& value);
std::string UnescapeArgumentValue(const std::string& value);
std::wstring UnescapeArgumentValue(const std::wstring& value);

std::string EscapeArgumentValueLegacy(const std::string& value);
std::wstring EscapeArgumentValueLegacy(const std::wstring& value);
std::string UnescapeArgumentValueLegacy(const std::string& value);
std::wstring UnescapeArgumentValueLegacy(const std::wstring& value);

}  // namespace mtl
