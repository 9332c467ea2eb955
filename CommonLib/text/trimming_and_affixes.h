// Trimming a set of characters from the ends of a text, case-insensitive prefix and suffix
// tests and removal, and replacing every occurrence of a pattern. The narrow right trim and
// the affix cores are in string_ops.h (util::str_trim_right, util::str_has_affix_nocase and
// its wide twin util::detail::has_affix_nocase).
//
//   util::str_trim("  key =", " \t=");            // "key"
//   util::str_ends_with_nocase("a.LOG", ".log");  // true
//   util::str_replace_all("a-b-c", "-", "+");     // "a+b+c"
//
// A character set is a string whose bytes (wide units) are its members. "Case-insensitive"
// means strcasecmp / wcscasecmp in the current locale, over whole strings, so a comparison
// stops at an embedded zero. Pure functions, safe in any thread; they fail only for want of
// memory.
#pragma once

#include <cstddef>
#include <string>

namespace util {

// ---- Trimming ------------------------------------------------------------------------------

// The text without its leading bytes that are members of `set`; an empty set gives a copy, a
// text made only of members gives "".
std::string str_trim_left(const std::string& text, const std::string& set);
// str_trim_right, then str_trim_left, with the same set.
std::string str_trim(const std::string& text, const std::string& set);
// Wide twins over wide units.
std::wstring wstr_trim_left(const std::wstring& text, const std::wstring& set);
std::wstring wstr_trim_right(const std::wstring& text, const std::wstring& set);
std::wstring wstr_trim(const std::wstring& text, const std::wstring& set);

// ---- Affixes -------------------------------------------------------------------------------
// The first (last) size(affix) characters of the text compared without case with the affix;
// a text shorter than the affix never matches.

bool str_starts_with_nocase(const std::string& text, const std::string& prefix);
bool str_starts_with_nocase(const std::string& text, const char* prefix, size_t length);
bool str_ends_with_nocase(const std::string& text, const std::string& suffix);
bool wstr_starts_with_nocase(const std::wstring& text, const std::wstring& prefix);
bool wstr_ends_with_nocase(const std::wstring& text, const std::wstring& suffix);

// The text without `prefix` (`suffix`) when it starts (ends) with it ignoring case, else a
// copy: str_remove_prefix_nocase("Key-Name", "key-") gives "Name".
std::string str_remove_prefix_nocase(const std::string& text, const std::string& prefix);
std::string str_remove_suffix_nocase(const std::string& text, const std::string& suffix);
std::wstring wstr_remove_prefix_nocase(const std::wstring& text, const std::wstring& prefix);
std::wstring wstr_remove_suffix_nocase(const std::wstring& text, const std::wstring& suffix);

// ---- Replacing -----------------------------------------------------------------------------

// Every occurrence of `pattern`, scanning from left to right; the replacement is never searched
// again. An empty pattern gives a copy.
std::string str_replace_all(const std::string& text, const std::string& pattern,
                            const std::string& replacement);
std::wstring wstr_replace_all(const std::wstring& text, const std::wstring& pattern,
                              const std::wstring& replacement);

}  // namespace util
