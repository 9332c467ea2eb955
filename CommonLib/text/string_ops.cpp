#include "CommonLib/text/string_ops.h"

#include <cctype>
#include <clocale>
#include <cstring>
#include <cwctype>

#include <strings.h>
#include <wchar.h>

#include "CommonLib/errors/format_arg.h"
#include "CommonLib/text/text_encoding.h"

namespace util {
namespace {

// The first position at or after `from` where the needle matches, compared with `ncmp`.
template <typename Char, typename NCmp>
size_t find_in(const std::basic_string<Char>& text, const std::basic_string<Char>& needle, size_t from,
               NCmp ncmp) {
    const size_t n = text.size();
    const size_t m = needle.size();
    if (n < m) {
        return std::basic_string<Char>::npos;
    }
    for (size_t i = from; i <= n - m; ++i) {
        if (ncmp(text.c_str() + i, needle.c_str(), m) == 0) {
            return i;
        }
    }
    return std::basic_string<Char>::npos;
}

// The first (last) size(affix) units of the text compared with the affix by `cmp`.
template <typename Char, typename Cmp>
bool affix_matches(const std::basic_string<Char>& text, const std::basic_string<Char>& affix, bool at_end,
                   Cmp cmp) {
    if (text.size() < affix.size()) {
        return false;
    }
    const std::basic_string<Char> piece =
        at_end ? text.substr(text.size() - affix.size()) : text.substr(0, affix.size());
    return cmp(piece.c_str(), affix.c_str()) == 0;
}

// The start of the search after `pos`, or npos when pos + 1 > n - m (computed without
// overflow, so pos = npos is simply "nothing after it").
template <typename Char>
size_t start_after(const std::basic_string<Char>& text, const std::basic_string<Char>& needle, size_t pos) {
    const size_t n = text.size();
    const size_t m = needle.size();
    if (n < m || pos >= n - m) {
        return std::basic_string<Char>::npos;
    }
    return pos + 1;
}

bool is_member(const std::string& set, char c) {
    return set.find(c) != std::string::npos;
}

struct entity_t {
    char character;
    const char* name;
};

constexpr entity_t kEntities[] = {
    {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&apos;"}, {'&', "&amp;"},
};

constexpr const char kSpecials[] = "<>\"'&";

constexpr const char kEntityRunChars[] = "&;abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

const char* entity_of(char c) {
    for (const entity_t& e : kEntities) {
        if (e.character == c) {
            return e.name;
        }
    }
    return nullptr;
}

}  // namespace

namespace detail {

size_t find_nocase_from(const std::string& text, const std::string& needle, size_t from) {
    return find_in(text, needle, from, ::strncasecmp);
}

size_t find_nocase_from(const std::wstring& text, const std::wstring& needle, size_t from) {
    return find_in(text, needle, from, ::wcsncasecmp);
}

bool has_affix_nocase(const std::wstring& text, const std::wstring& affix, bool at_end) {
    return affix_matches(text, affix, at_end, ::wcscasecmp);
}

}  // namespace detail

bool str_equal_nocase(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool wstr_equal_nocase(const std::wstring& a, const std::wstring& b) {
    return ::wcscasecmp(a.c_str(), b.c_str()) == 0;
}

int str_compare_nocase(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str());
}

int wstr_compare_nocase(const std::wstring& a, const std::wstring& b) {
    return ::wcscasecmp(a.c_str(), b.c_str());
}

size_t str_find_nocase(const std::string& text, const std::string& needle) {
    return detail::find_nocase_from(text, needle, 0);
}

size_t str_find_nocase(const std::string& text, const std::string& needle, size_t pos) {
    const size_t from = start_after(text, needle, pos);
    return from == std::string::npos ? from : detail::find_nocase_from(text, needle, from);
}

size_t wstr_find_nocase(const std::wstring& text, const std::wstring& needle) {
    return detail::find_nocase_from(text, needle, 0);
}

size_t wstr_find_nocase(const std::wstring& text, const std::wstring& needle, size_t pos) {
    const size_t from = start_after(text, needle, pos);
    return from == std::wstring::npos ? from : detail::find_nocase_from(text, needle, from);
}

bool str_contains(const std::string& text, const std::string& needle) {
    return text.find(needle) != std::string::npos;
}

bool wstr_contains(const std::wstring& text, const std::wstring& needle) {
    return text.find(needle) != std::wstring::npos;
}

bool str_has_affix_nocase(const std::string& text, const std::string& affix, bool at_end) {
    return affix_matches(text, affix, at_end, ::strcasecmp);
}

std::string str_to_lower(const std::string& text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string str_to_upper(const std::string& text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::wstring wstr_to_lower(const std::wstring& text) {
    std::wstring out(text);
    for (wchar_t& c : out) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return out;
}

std::wstring wstr_to_upper(const std::wstring& text) {
    std::wstring out(text);
    for (wchar_t& c : out) {
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    }
    return out;
}

std::string str_trim_right(const std::string& text, const std::string& set) {
    if (set.empty()) {
        return text;
    }
    const size_t last = text.find_last_not_of(set);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string str_remove_char(const std::string& text, char c) {
    std::string out;
    out.reserve(text.size());
    for (char b : text) {
        if (b != c) {
            out += b;
        }
    }
    return out;
}

std::string str_remove_chars(const std::string& text, const std::string& set) {
    std::string out;
    out.reserve(text.size());
    for (char b : text) {
        if (!is_member(set, b)) {
            out += b;
        }
    }
    return out;
}

size_t str_count_char(const std::string& text, char c) {
    size_t count = 0;
    for (char b : text) {
        count += b == c ? 1 : 0;
    }
    return count;
}

size_t wstr_count_char(const std::wstring& text, wchar_t c) {
    size_t count = 0;
    for (wchar_t u : text) {
        count += u == c ? 1 : 0;
    }
    return count;
}

std::string str_repeat(const std::string& text, int count) {
    std::string out;
    if (count <= 0) {
        return out;
    }
    out.reserve(text.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

std::string str_pad_left(const std::string& text, size_t width) {
    if (text.size() >= width) {
        return text;
    }
    return std::string(width - text.size(), ' ') + text;
}

std::string str_from_cstr(const char* text) {
    return text != nullptr ? std::string(text) : std::string("<null>");
}

std::string crlf() {
    return "\r\n";
}

bool is_ascii(char c) {
    return static_cast<unsigned char>(c) <= 0x7F;
}

const char* set_locale_from_environment() {
    return std::setlocale(LC_ALL, "");
}

std::string str_join(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i != 0) {
            out += separator;
        }
        out += items[i];
    }
    return out;
}

std::wstring wstr_join(const std::vector<std::wstring>& items, const std::wstring& separator) {
    std::wstring out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i != 0) {
            out += separator;
        }
        out += items[i];
    }
    return out;
}

std::string str_join_comma(const std::vector<std::string>& items, bool braces) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i != 0) {
            out += ", ";
        }
        if (braces) {
            out += '{';
            out += items[i];
            out += '}';
        } else {
            out += items[i];
        }
    }
    return out;
}

std::string bool_to_string(bool value) {
    return bool_to_text(value);
}

std::string wstr_join_comma(const std::vector<std::wstring>& items, bool braces) {
    std::vector<std::string> narrow;
    narrow.reserve(items.size());
    for (const std::wstring& item : items) {
        narrow.push_back(wide_to_mb(item));
    }
    return str_join_comma(narrow, braces);
}

std::wstring bool_to_wstring(bool value) {
    return value ? L"true" : L"false";
}

bool parse_bool(const std::string& text) {
    return !(str_equal_nocase(text, "false") || str_equal_nocase(text, "0"));
}

bool wstr_parse_bool(const std::wstring& text) {
    return !(wstr_equal_nocase(text, L"false") || wstr_equal_nocase(text, L"0"));
}

std::string remove_invalid_filename_chars(const std::string& text) {
    return str_remove_chars(text, kInvalidFilenameChars);
}

bool has_invalid_filename_chars(const std::string& text) {
    return text.find_first_of(kInvalidFilenameChars) != std::string::npos;
}

std::string xml_escape(const std::string& text, bool keep_entities) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        const size_t at = text.find_first_of(kSpecials, pos);
        if (at == std::string::npos) {
            out.append(text, pos, std::string::npos);
            return out;
        }
        out.append(text, pos, at - pos);
        if (text[at] == '&' && keep_entities) {
            const size_t semicolon = text.find(';', at + 1);
            if (semicolon != std::string::npos) {
                const size_t length = semicolon - at + 1;
                const size_t bad = text.substr(at, length).find_first_not_of(kEntityRunChars);
                if (bad == std::string::npos) {
                    out.append(text, at, length);
                    pos = semicolon + 1;
                    continue;
                }
            }
        }
        out += entity_of(text[at]);
        pos = at + 1;
    }
}

std::string xml_unescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        const size_t amp = text.find('&', pos);
        if (amp == std::string::npos) {
            out.append(text, pos, std::string::npos);
            return out;
        }
        out.append(text, pos, amp - pos);
        const size_t semicolon = text.find(';', amp + 1);
        if (semicolon == std::string::npos) {
            out.append(text, amp, std::string::npos);
            return out;
        }
        const std::string run = text.substr(amp, semicolon - amp + 1);
        std::string lowered(run);
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        bool decoded = false;
        for (const entity_t& e : kEntities) {
            if (lowered == e.name) {
                out += e.character;
                decoded = true;
                break;
            }
        }
        if (!decoded) {
            out += run;
        }
        pos = semicolon + 1;
    }
}

}  // namespace util
