// Everyday text operations: case-insensitive comparison and search, case conversion, the right
// trim of a character set, joining, booleans as text, small character transforms, file-name
// characters and XML escaping.
//
//   util::str_equal_nocase("Content-Length", "content-length");  // true
//   util::str_join({"a", "b", "c"}, "/");                         // "a/b/c"
//   util::xml_escape("a<b & 'c'", false);                         // "a&lt;b &amp; &apos;c&apos;"
//
// Narrow texts are treated as bytes (they hold UTF-8, but nothing here decodes it); wide texts
// unit by unit. "Case-insensitive" means the C library's strcasecmp / wcscasecmp family and
// tolower / towlower under the process's current locale: in the "C" locale only A-Z and a-z
// fold. The whole-text comparisons stop at an embedded zero, as the C functions do.
// A character set is a string whose bytes (units) are its members.
//
// All functions are free of shared state and safe in any thread; they never change their
// inputs and fail only on memory exhaustion. set_locale_from_environment changes the
// process-wide locale on which the case-insensitive functions depend.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace util {

// ---- Comparison and search ---------------------------------------------------------------

// strcasecmp(a, b) == 0.
bool str_equal_nocase(const std::string& a, const std::string& b);
// wcscasecmp(a, b) == 0.
bool wstr_equal_nocase(const std::wstring& a, const std::wstring& b);
// The strcasecmp / wcscasecmp result: negative, 0 or positive; an ordering for sorted
// containers.
int str_compare_nocase(const std::string& a, const std::string& b);
int wstr_compare_nocase(const std::wstring& a, const std::wstring& b);

// The first position of `needle` in `text` ignoring case (strncasecmp over the needle's
// size), or npos. An empty needle is found at 0.
size_t str_find_nocase(const std::string& text, const std::string& needle);
// The same, but the search begins at pos + 1, not at pos: a caller that wants the next hit
// after a hit at h passes h itself. npos when pos + 1 lies beyond size(text) - size(needle).
size_t str_find_nocase(const std::string& text, const std::string& needle, size_t pos);
// Wide twins, with wcsncasecmp.
size_t wstr_find_nocase(const std::wstring& text, const std::wstring& needle);
size_t wstr_find_nocase(const std::wstring& text, const std::wstring& needle, size_t pos);

// Whether `needle` occurs in `text`, case-sensitive; an empty needle is always contained.
bool str_contains(const std::string& text, const std::string& needle);
bool wstr_contains(const std::wstring& text, const std::wstring& needle);

// Whether `text` begins (at_end false) or ends (at_end true) with `affix`, ignoring case.
// False when the text is shorter than the affix.
bool str_has_affix_nocase(const std::string& text, const std::string& affix, bool at_end);

// ---- Transforms ----------------------------------------------------------------------------

// Every byte through tolower / toupper; every unit through towlower / towupper.
std::string str_to_lower(const std::string& text);
std::string str_to_upper(const std::string& text);
std::wstring wstr_to_lower(const std::wstring& text);
std::wstring wstr_to_upper(const std::wstring& text);

// The text without its trailing bytes that are members of `set`; an empty set returns the
// text unchanged, a text made only of members gives "".
std::string str_trim_right(const std::string& text, const std::string& set);

// The text without any occurrence of `c` / of any member of `set`.
std::string str_remove_char(const std::string& text, char c);
std::string str_remove_chars(const std::string& text, const std::string& set);

// The number of occurrences of `c`.
size_t str_count_char(const std::string& text, char c);
size_t wstr_count_char(const std::wstring& text, wchar_t c);

// `text` written `count` times; a count of 0 or less gives "".
std::string str_repeat(const std::string& text, int count);

// Blanks in front so that the text is `width` bytes long; a longer text is returned unchanged.
std::string str_pad_left(const std::string& text, size_t width);

// The text of a zero-terminated string; a null pointer gives "<null>".
std::string str_from_cstr(const char* text);

// "\r\n".
std::string crlf();

// True for the bytes 0x00 to 0x7F.
bool is_ascii(char c);

// setlocale(LC_ALL, ""): the process takes its locale from the environment (LANG, LC_ALL, ...).
// Returns setlocale's result (null when the environment names no usable locale). Changes
// process-wide state: call at start-up, before other threads run.
const char* set_locale_from_environment();

// ---- Joining -------------------------------------------------------------------------------

// The items in order with `separator` between each two; an empty list gives "".
std::string str_join(const std::vector<std::string>& items, const std::string& separator);
std::wstring wstr_join(const std::vector<std::wstring>& items, const std::wstring& separator);
// The items joined with ", "; with braces each item is written "{item}".
std::string str_join_comma(const std::vector<std::string>& items, bool braces);
// The same as one narrow text, each item converted with util::wide_to_mb (whose errors it
// raises for an item the current locale cannot convert).
std::string wstr_join_comma(const std::vector<std::wstring>& items, bool braces);

// ---- Booleans as text ----------------------------------------------------------------------

// "true" / "false".
std::string bool_to_string(bool value);
std::wstring bool_to_wstring(bool value);
// False when the text is "false" or "0" ignoring case; true for every other text ("", "no",
// "off" included).
bool parse_bool(const std::string& text);
bool wstr_parse_bool(const std::wstring& text);

// ---- File-name characters ------------------------------------------------------------------

// The 16 characters not allowed in the file names the system builds from user texts.
constexpr const char kInvalidFilenameChars[] = "~\"#%&*:<>?/\\{|}.";

// The text without any member of kInvalidFilenameChars; the other bytes keep their order.
std::string remove_invalid_filename_chars(const std::string& text);
// Whether the text holds at least one member of kInvalidFilenameChars.
bool has_invalid_filename_chars(const std::string& text);

// ---- XML text ------------------------------------------------------------------------------

// Replaces < > " ' & by "&lt;" "&gt;" "&quot;" "&apos;" "&amp;". With keep_entities an '&'
// that starts a run up to the next ';' made only of '&', ';', ASCII letters and digits is kept
// with its run, so already escaped text ("&lt;", "&nbsp;") passes through; "&#38;" is escaped
// again ('#' is not allowed).
std::string xml_escape(const std::string& text, bool keep_entities);
// Replaces the five entities (their names ignoring case) by their characters in one pass:
// decoded text is not decoded again, unknown runs and an '&' without a following ';' stay as
// they are.
std::string xml_unescape(const std::string& text);

// ---- Cores shared with the splitting and affix functions -----------------------------------

namespace detail {

// The first position at or after `from` where `needle` matches ignoring case (strncasecmp /
// wcsncasecmp over the needle's size, every compared unit inside the text), or npos; npos also
// when the text is shorter than the needle. Serves str_find_nocase and the separator splits
// (string_split.h).
size_t find_nocase_from(const std::string& text, const std::string& needle, size_t from);
size_t find_nocase_from(const std::wstring& text, const std::wstring& needle, size_t from);

// The wide twin of str_has_affix_nocase (wcscasecmp); serves the wide affix functions of
// trimming_and_affixes.h.
bool has_affix_nocase(const std::wstring& text, const std::wstring& affix, bool at_end);

}  // namespace detail

}  // namespace util
