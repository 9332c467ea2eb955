#include "CommonLib/files/fs_path_text.h"

#include <fnmatch.h>
#include <strings.h>
#include <wchar.h>

#include <algorithm>

#include <boost/filesystem/path.hpp>

#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/string_split.h"
#include "CommonLib/text/text_encoding.h"
#include "CommonLib/text/trimming_and_affixes.h"

namespace util {
namespace {

template <typename S>
size_t last_separator(const S& path) {
    using C = typename S::value_type;
    const C both[] = {C('/'), C('\\'), C(0)};
    return path.find_last_of(both);
}

template <typename S>
S combine(const S& first, const S& second, const S& separator) {
    if (first.empty()) {
        return second;
    }
    const size_t last = last_separator(first);
    if (last != S::npos && last + 1 == first.size()) {
        return first + second;
    }
    return first + separator + second;
}

// The suffix form: `separator` between the two unless `first` already ends with it, which
// `ends_with_nocase` decides.
template <typename S, typename EndsWith>
S combine_with_suffix(const S& first, const S& second, const S& separator, EndsWith ends_with_nocase) {
    if (first.empty()) {
        return second;
    }
    if (second.empty()) {
        return first;
    }
    return ends_with_nocase(first, separator) ? first + second : first + separator + second;
}

template <typename S>
void split(const S& path, S& directory, S& name, const S& separators) {
    const size_t last = path.find_last_of(separators);
    if (last == S::npos) {
        directory.clear();
        name = path;
        return;
    }
    // Copies first: `path` may be one of the outputs.
    S dir = path.substr(0, last);
    S rest = path.substr(last + 1);
    directory = std::move(dir);
    name = std::move(rest);
}

// The non-empty parts between members of `separators`, in order.
template <typename S>
std::vector<S> split_components(const S& path, const S& separators) {
    std::vector<S> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find_first_of(separators, start);
        if (end == S::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

template <typename S, typename Equal>
bool paths_equal(const S& first, const S& second, Equal equal) {
    const std::vector<S> a = split_components<S>(first, S(1, '/'));
    const std::vector<S> b = split_components<S>(second, S(1, '/'));
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (!equal(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

template <typename S>
S resolve_relative(const S& base, const S& relative, const S& separator, const S& long_prefix,
                   const S& unc_prefix, const S& up, const S& here) {
    S prefix;
    if (base.compare(0, long_prefix.size(), long_prefix) == 0) {
        prefix = long_prefix;
    } else if (base.compare(0, unc_prefix.size(), unc_prefix) == 0) {
        prefix = unc_prefix;
    }
    std::vector<S> components = split_components<S>(base.substr(prefix.size()), S(1, '/'));
    for (const S& part : split_components<S>(relative, S(1, '/'))) {
        if (part == up) {
            if (components.size() >= 2) {
                components.pop_back();
            }
        } else if (part != here) {
            components.push_back(part);
        }
    }
    S joined = prefix;
    for (size_t i = 0; i < components.size(); ++i) {
        if (i != 0) {
            joined += separator;
        }
        joined += components[i];
    }
    return joined;
}

template <typename S>
S file_name(const S& path, bool whole_when_none) {
    const size_t last = last_separator(path);
    if (last == S::npos) {
        return whole_when_none ? path : S();
    }
    return path.substr(last + 1);
}

template <typename S>
S directory_part(const S& path) {
    using C = typename S::value_type;
    const size_t c = path.size() >= 3 && path[0] == C('\\') && path[1] == C('\\') ? 2 : 0;
    const size_t last = last_separator(path);
    if (last == S::npos || last <= c) {
        return path;
    }
    return path.substr(0, last + 1);
}

size_t find_separator_from(const std::string& path, size_t start) {
    const size_t from = std::max(start, fs_get_long_path_prefix(path).size());
    return path.find_first_of("/\\", from);
}

template <typename S>
S change_extension(const S& path, S extension) {
    using C = typename S::value_type;
    if (!extension.empty() && extension[0] != C('.')) {
        extension.insert(extension.begin(), C('.'));
    }
    const size_t dot = path.rfind(C('.'));
    if (dot == S::npos) {
        return path + extension;
    }
    return path.substr(0, dot) + extension;
}

template <typename S>
bool has_directory_part(const S& path) {
    using C = typename S::value_type;
    if (!path.empty() && path[0] == C('.')) {
        return false;
    }
    return last_separator(path) != S::npos;
}

template <typename S>
S portable_name(const S& name) {
    using C = typename S::value_type;
    static const C kReplaced[] = {C('>'), C('<'), C('|'), C('?'), C('*'), C('/'), C('\\'), C(':'), C('"')};
    S out = name;
    for (C c : kReplaced) {
        std::replace(out.begin(), out.end(), c, C('_'));
    }
    return out;
}

}  // namespace

std::string fs_combine_path(const std::string& first, const std::string& second) {
    return combine(first, second, std::string("/"));
}

std::wstring fs_combine_path(const std::wstring& first, const std::wstring& second) {
    return combine(first, second, get_path_separator_w());
}

std::string fs_combine_path(const std::string& first, const std::string& second,
                            const std::string& separator) {
    return combine(first, second, separator);
}

std::wstring fs_combine_path(const std::wstring& first, const std::wstring& second,
                             const std::wstring& separator) {
    return combine(first, second, separator);
}

std::string fs_combine_path(const std::string& first, const std::string& second,
                            const suffix_separator_t& separator) {
    return combine_with_suffix(first, second, separator.text, str_ends_with_nocase);
}

std::wstring fs_combine_path(const std::wstring& first, const std::wstring& second,
                             const wsuffix_separator_t& separator) {
    return combine_with_suffix(first, second, separator.text, wstr_ends_with_nocase);
}

void fs_split_path(const std::string& path, std::string& directory, std::string& name) {
    split(path, directory, name, std::string("/"));
}

void fs_split_path(const std::string& path, std::string& directory, std::string& name,
                   const std::string& separators) {
    split(path, directory, name, separators);
}

void fs_split_path(const std::wstring& path, std::wstring& directory, std::wstring& name,
                   const std::wstring& separators) {
    split(path, directory, name, separators);
}

void fs_split_path(const std::wstring& path, std::wstring& directory, std::wstring& name) {
    split(path, directory, name, std::wstring(L"/"));
}

std::string fs_get_directory(const std::string& path) {
    std::string directory;
    std::string name;
    fs_split_path(path, directory, name);
    return directory;
}

std::wstring fs_get_directory(const std::wstring& path) {
    std::wstring directory;
    std::wstring name;
    fs_split_path(path, directory, name);
    return directory;
}

std::string fs_get_file_name(const std::string& path) {
    return file_name(path, false);
}

std::wstring fs_get_file_name(const std::wstring& path) {
    return file_name(path, false);
}

std::string get_file_name(const std::string& path) {
    return file_name(path, true);
}

std::wstring get_file_name(const std::wstring& path) {
    return file_name(path, true);
}

std::string get_directory_part(const std::string& path) {
    return directory_part(path);
}

std::wstring get_directory_part(const std::wstring& path) {
    return directory_part(path);
}

size_t fs_find_last_separator(const std::string& path) {
    return last_separator(path);
}

size_t fs_find_last_separator(const std::wstring& path) {
    return last_separator(path);
}

size_t fs_find_last_slash(const std::string& path) {
    return path.rfind('/');
}

size_t fs_find_last_slash(const std::wstring& path) {
    return path.rfind(L'/');
}

std::string fs_get_long_path_prefix(const std::string& path) {
    static const char* const kPrefixes[] = {"\\\\?\\UNC\\", "\\\\?\\", "\\\\"};
    for (const char* prefix : kPrefixes) {
        if (path.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) {
            return prefix;
        }
    }
    return std::string();
}

std::wstring fs_get_long_path_prefix(const std::wstring& path) {
    return utf8_to_wide(fs_get_long_path_prefix(wide_to_utf8(path)));
}

size_t fs_find_separator(const std::string& path, size_t start) {
    return find_separator_from(path, start);
}

size_t fs_find_separator(const std::string& path) {
    return find_separator_from(path, 0);
}

size_t fs_find_separator(const std::wstring& path, size_t start) {
    return find_separator_from(wide_to_utf8(path), start);
}

size_t fs_find_separator(const std::wstring& path) {
    return find_separator_from(wide_to_utf8(path), 0);
}

std::string fs_get_extension(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : str_to_lower(path.substr(dot + 1));
}

std::wstring fs_get_extension(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : wstr_to_lower(path.substr(dot + 1));
}

std::string fs_change_extension(const std::string& path, const std::string& extension) {
    return change_extension(path, extension);
}

std::wstring fs_change_extension(const std::wstring& path, const std::wstring& extension) {
    return change_extension(path, extension);
}

bool fs_has_directory_part(const std::string& path) {
    return has_directory_part(path);
}

bool fs_has_directory_part(const std::wstring& path) {
    return has_directory_part(path);
}

std::vector<std::string> fs_split_components(const std::string& path) {
    return split_components<std::string>(path, "/");
}

std::vector<std::string> fs_split_components(const std::string& path, const std::string& separators) {
    return split_components(path, separators);
}

std::vector<std::wstring> fs_split_components(const std::wstring& path) {
    return split_components<std::wstring>(path, L"/");
}

std::vector<std::wstring> fs_split_components(const std::wstring& path, const std::wstring& separators) {
    return split_components(path, separators);
}

bool fs_paths_equal(const std::string& first, const std::string& second, bool nocase) {
    return paths_equal(first, second, [nocase](const std::string& x, const std::string& y) {
        return nocase ? ::strcasecmp(x.c_str(), y.c_str()) == 0 : x == y;
    });
}

bool fs_paths_equal(const std::wstring& first, const std::wstring& second, bool nocase) {
    return paths_equal(first, second, [nocase](const std::wstring& x, const std::wstring& y) {
        return nocase ? ::wcscasecmp(x.c_str(), y.c_str()) == 0 : x == y;
    });
}

std::string fs_resolve_relative(const std::string& base, const std::string& relative,
                                const std::string& separator) {
    return resolve_relative<std::string>(base, relative, separator, "\\\\?\\", "\\\\", "..", ".");
}

std::wstring fs_resolve_relative(const std::wstring& base, const std::wstring& relative,
                                 const std::wstring& separator) {
    return resolve_relative<std::wstring>(base, relative, separator, L"\\\\?\\", L"\\\\", L"..", L".");
}

bool fs_is_long_path(const std::wstring& path) {
    return wstr_starts_with_nocase(path, L"\\\\?\\UNC") || wstr_starts_with_nocase(path, L"\\\\?\\") ||
           wstr_starts_with_nocase(path, L"\\\\");
}

bool fs_is_long_path(const std::string& path) {
    return fs_is_long_path(utf8_to_wide(path));
}

bool fs_has_wildcards(const std::wstring& mask) {
    return mask.find_first_of(L"?*") != std::wstring::npos;
}

bool fs_match_mask(const std::string& name, const std::string& mask) {
    return ::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

bool fs_match_mask(const std::wstring& name, const std::wstring& mask) {
    return fs_match_mask(wide_to_utf8(name), wide_to_utf8(mask));
}

std::string fs_make_portable_name(const std::string& name) {
    return portable_name(name);
}

std::wstring fs_make_portable_name(const std::wstring& name) {
    return portable_name(name);
}

void fs_replace_invalid_chars(std::string& name) {
    for (char& c : name) {
        switch (c) {
            case '"':
            case '*':
            case '/':
            case ':':
            case '<':
            case '>':
            case '?':
            case '\\':
            case '|':
                c = '_';
                break;
            default:
                break;
        }
    }
}

void fs_encode_invalid_chars(std::string& name) {
    for (char& c : name) {
        switch (c) {
            case '"':
                c = '^';
                break;
            case '*':
                c = '~';
                break;
            case '/':
                c = '(';
                break;
            case ':':
                c = '_';
                break;
            case '<':
                c = '-';
                break;
            case '>':
                c = '+';
                break;
            case '?':
                c = '$';
                break;
            case '\\':
                c = ')';
                break;
            case '|':
                c = '!';
                break;
            default:
                break;
        }
    }
}

std::string str_join_with(const std::vector<std::string>& items, const std::string& separator) {
    return str_join(items, separator);
}

const std::string& get_path_separator() {
    static const std::string separator("/");
    return separator;
}

const std::wstring& get_path_separator_w() {
    static const std::wstring separator(L"/");
    return separator;
}

std::wstring to_wide_path(const std::string& text) {
    return boost::filesystem::path(text).wstring();
}

std::wstring fs_get_file_name_wide(const std::string& path) {
    return boost::filesystem::path(path).filename().wstring();
}

}  // namespace util
