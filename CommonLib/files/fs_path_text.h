// Path text functions of the util namespace: they build and take apart path text and never touch
// the file system. Unlike CPathUtils they treat both '/' and '\' as separators where a function
// says so, and they know the long-path prefixes "\\?\" and "\\?\UNC\" of paths that come from
// Windows-style configuration. Nothing normalises "." or ".." unless it says so.
//
//   util::fs_combine_path("/etc/app", "cfg");       // "/etc/app/cfg"
//   util::fs_combine_path("/etc/app/", "/cfg");     // "/etc/app//cfg": the second is never inspected
//   util::fs_get_extension("Arch.TAR");             // "tar"
//
// Narrow texts are UTF-8 and treated as bytes; the wide forms behave the same on wide units
// unless a function says otherwise. Pure functions, safe in any thread; the shared separator
// constants are read-only once built.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace util {

// The separator text of the suffix form of fs_combine_path (a distinct type, because the plain
// separator form takes the same texts).
struct suffix_separator_t {
    std::string text;
};
struct wsuffix_separator_t {
    std::wstring text;
};

// ---- Combining -----------------------------------------------------------------------------

// First empty: second. The later of the last '/' and the last '\' of first is its last
// character: first + second. Otherwise first + "/" + second. "a" and "" give "a/".
std::string fs_combine_path(const std::string& first, const std::string& second);
std::wstring fs_combine_path(const std::wstring& first, const std::wstring& second);
// As above with `separator` in place of "/" (the trailing test still looks for '/' or '\').
std::string fs_combine_path(const std::string& first, const std::string& second,
                            const std::string& separator);
std::wstring fs_combine_path(const std::wstring& first, const std::wstring& second,
                             const std::wstring& separator);
// Suffix form: first empty gives second, second empty gives first; otherwise first, the
// separator unless first already ends with it (ignoring case), then second.
std::string fs_combine_path(const std::string& first, const std::string& second,
                            const suffix_separator_t& separator);
std::wstring fs_combine_path(const std::wstring& first, const std::wstring& second,
                             const wsuffix_separator_t& separator);

// ---- Taking apart --------------------------------------------------------------------------

// Split at the last '/' (or the last member of `separators`): the text before it and after it.
// None: directory "" and name = path; a separator in first position gives directory "".
void fs_split_path(const std::string& path, std::string& directory, std::string& name);
void fs_split_path(const std::string& path, std::string& directory, std::string& name,
                   const std::string& separators);
void fs_split_path(const std::wstring& path, std::wstring& directory, std::wstring& name);
void fs_split_path(const std::wstring& path, std::wstring& directory, std::wstring& name,
                   const std::wstring& separators);
// The directory of fs_split_path.
std::string fs_get_directory(const std::string& path);
std::wstring fs_get_directory(const std::wstring& path);
// The text after the later of the last '/' and the last '\'; "" when there is neither.
std::string fs_get_file_name(const std::string& path);
std::wstring fs_get_file_name(const std::wstring& path);
// The text after the last '\' or '/'; the whole path when it has neither.
std::string get_file_name(const std::string& path);
std::wstring get_file_name(const std::wstring& path);
// The text up to and including the last '\' or '/', the whole path when that separator is in
// first position (or, for a path starting with "\\", in the first three); "/a/b" gives "/a/",
// "/name" gives "/name", "\\srv\share\f" gives "\\srv\share\".
std::string get_directory_part(const std::string& path);
std::wstring get_directory_part(const std::wstring& path);
// The position of the later of the last '/' and the last '\' / of the last '/' only; npos when
// there is none.
size_t fs_find_last_separator(const std::string& path);
size_t fs_find_last_separator(const std::wstring& path);
size_t fs_find_last_slash(const std::string& path);
size_t fs_find_last_slash(const std::wstring& path);
// "\\?\UNC\", "\\?\" or "\\" when the path starts with it (the longest first), else "";
// case-sensitive. The wide form goes through UTF-8.
std::string fs_get_long_path_prefix(const std::string& path);
std::wstring fs_get_long_path_prefix(const std::wstring& path);
// The smaller position of the first '/' and the first '\' at or after the larger of `start`
// and the length of the long-path prefix; npos when there is none. Without `start` the search
// begins after the prefix. The wide forms give positions in the UTF-8 text.
size_t fs_find_separator(const std::string& path, size_t start);
size_t fs_find_separator(const std::string& path);
size_t fs_find_separator(const std::wstring& path, size_t start);
size_t fs_find_separator(const std::wstring& path);
// The text after the last '.' of the whole path, lower-cased byte by byte (unit by unit); ""
// without a '.'. The '.' may lie in a directory name ("a.d/file" gives "d/file").
std::string fs_get_extension(const std::string& path);
std::wstring fs_get_extension(const std::wstring& path);
// Replaces the text from the last '.' on by `extension` (which gets a leading '.' when it is not
// empty and lacks one), or appends it when the path has no '.'; an empty extension removes the
// old one with its '.'.
std::string fs_change_extension(const std::string& path, const std::string& extension);
std::wstring fs_change_extension(const std::wstring& path, const std::wstring& extension);
// False for a non-empty path starting with '.'; otherwise whether it holds '/' or '\'.
bool fs_has_directory_part(const std::string& path);
bool fs_has_directory_part(const std::wstring& path);
// The non-empty parts between '/' characters (or members of `separators`), in order.
std::vector<std::string> fs_split_components(const std::string& path);
std::vector<std::string> fs_split_components(const std::string& path, const std::string& separators);
std::vector<std::wstring> fs_split_components(const std::wstring& path);
std::vector<std::wstring> fs_split_components(const std::wstring& path, const std::wstring& separators);
// Whether both have the same components pair by pair, byte for byte or, with `nocase`, by
// strcasecmp (wcscasecmp); leading, repeated and trailing '/' do not matter.
bool fs_paths_equal(const std::string& first, const std::string& second, bool nocase);
bool fs_paths_equal(const std::wstring& first, const std::wstring& second, bool nocase);
// The base's long-path prefix ("\\?\" or "\\") and its '/'-components, with those of `relative`
// applied in order: ".." drops the last component when at least two are left (the first is
// never dropped), "." is skipped, anything else is appended; joined with `separator`. A leading
// '/' of the base is not kept ("/a/b", "../c", "/" give "a/c").
std::string fs_resolve_relative(const std::string& base, const std::string& relative,
                                const std::string& separator);
std::wstring fs_resolve_relative(const std::wstring& base, const std::wstring& relative,
                                 const std::wstring& separator);

// ---- Tests and masks -----------------------------------------------------------------------

// Whether the path starts with "\\" (the three long-path forms all do), ignoring case. The
// narrow form converts with util::utf8_to_wide first and raises its error on broken UTF-8.
bool fs_is_long_path(const std::wstring& path);
bool fs_is_long_path(const std::string& path);
// Whether the mask holds '?' or '*'.
bool fs_has_wildcards(const std::wstring& mask);
// fnmatch(mask, name, FNM_CASEFOLD) == 0: '*' also matches '/' and a leading '.'. The wide form
// converts both to UTF-8.
bool fs_match_mask(const std::string& name, const std::string& mask);
bool fs_match_mask(const std::wstring& name, const std::wstring& mask);

// ---- Names and text ------------------------------------------------------------------------

// Each of > < | ? * / \ : and the double quote replaced by "_".
std::string fs_make_portable_name(const std::string& name);
std::wstring fs_make_portable_name(const std::wstring& name);
// In place: each of " * / : < > ? \ | replaced by '_'.
void fs_replace_invalid_chars(std::string& name);
// In place: " to '^', * to '~', / to '(', : to '_', < to '-', > to '+', ? to '$', \ to ')', | to '!'.
void fs_encode_invalid_chars(std::string& name);
// The items joined with `separator` between neighbours (util::str_join).
std::string str_join_with(const std::vector<std::string>& items, const std::string& separator);
// "/", built once and shared.
const std::string& get_path_separator();
const std::wstring& get_path_separator_w();
// Wide text through Boost.Filesystem's path conversion (the global locale's).
std::wstring to_wide_path(const std::string& text);
// Boost.Filesystem's filename() of the path ("." for a path ending with '/'), as to_wide_path.
std::wstring fs_get_file_name_wide(const std::string& path);

}  // namespace util
