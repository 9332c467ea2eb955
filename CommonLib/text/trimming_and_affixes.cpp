/*
 * Trims, tests, removes and replaces parts of narrow and wide strings. The trimming and replacing
 * algorithms are templates shared by both string types, and the public functions forward to them
 * or to the helpers of string_ops.h. Prefix and suffix removal first runs the matching test and
 * then cuts by the length of the affix, so it relies on a match implying that the text is long
 * enough.
 */
#include "CommonLib/text/trimming_and_affixes.h"

#include "CommonLib/text/string_ops.h"

namespace util {
namespace {

template <typename S>
S trim_left(const S& text, const S& set) {
    if (set.empty()) {
        return text;
    }
    const size_t first = text.find_first_not_of(set);
    // The npos case needs its own result, since substr(npos) would throw std::out_of_range.
    return first == S::npos ? S() : text.substr(first);
}

template <typename S>
S trim_right(const S& text, const S& set) {
    if (set.empty()) {
        return text;
    }
    const size_t last = text.find_last_not_of(set);
    // `last` is an index and substr wants a count, hence the + 1: for "key =" with the set " ="
    // last is 2 and three characters stay.
    return last == S::npos ? S() : text.substr(0, last + 1);
}

template <typename S>
S replace_all(const S& text, const S& pattern, const S& replacement) {
    // An empty pattern would match at `start` without moving it, and the loop would never end.
    if (pattern.empty()) {
        return text;
    }
    S out;
    out.reserve(text.size());
    size_t start = 0;
    // The search resumes behind each hit in the source text, so hits do not overlap: "aaa" with
    // "aa" replaced by "b" gives "ba".
    for (size_t hit = text.find(pattern); hit != S::npos; hit = text.find(pattern, start)) {
        out.append(text, start, hit - start);
        out += replacement;
        start = hit + pattern.size();
    }
    // Adds the tail after the last hit, or the whole text if there was none. `start` may equal the
    // text size, which append accepts and adds nothing.
    out.append(text, start, S::npos);
    return out;
}

}  // namespace

std::string str_trim_left(const std::string& text, const std::string& set) {
    return trim_left(text, set);
}

std::string str_trim(const std::string& text, const std::string& set) {
    return str_trim_left(str_trim_right(text, set), set);
}

std::wstring wstr_trim_left(const std::wstring& text, const std::wstring& set) {
    return trim_left(text, set);
}

std::wstring wstr_trim_right(const std::wstring& text, const std::wstring& set) {
    return trim_right(text, set);
}

std::wstring wstr_trim(const std::wstring& text, const std::wstring& set) {
    return wstr_trim_left(wstr_trim_right(text, set), set);
}

bool str_starts_with_nocase(const std::string& text, const std::string& prefix) {
    // The last argument selects the end to compare: false for the start, true for the end.
    return str_has_affix_nocase(text, prefix, false);
}

bool str_starts_with_nocase(const std::string& text, const char* prefix, size_t length) {
    // The copy takes exactly `length` characters, so `prefix` needs no terminator.
    return str_has_affix_nocase(text, std::string(prefix, length), false);
}

bool str_ends_with_nocase(const std::string& text, const std::string& suffix) {
    return str_has_affix_nocase(text, suffix, true);
}

bool wstr_starts_with_nocase(const std::wstring& text, const std::wstring& prefix) {
    return detail::has_affix_nocase(text, prefix, false);
}

bool wstr_ends_with_nocase(const std::wstring& text, const std::wstring& suffix) {
    return detail::has_affix_nocase(text, suffix, true);
}

std::string str_remove_prefix_nocase(const std::string& text, const std::string& prefix) {
    return str_starts_with_nocase(text, prefix) ? text.substr(prefix.size()) : text;
}

std::string str_remove_suffix_nocase(const std::string& text, const std::string& suffix) {
    // The subtraction cannot wrap, because a text shorter than the suffix never matches. "a.LOG"
    // without ".log" keeps 5 - 4 = 1 character, "a".
    return str_ends_with_nocase(text, suffix) ? text.substr(0, text.size() - suffix.size()) : text;
}

std::wstring wstr_remove_prefix_nocase(const std::wstring& text, const std::wstring& prefix) {
    return wstr_starts_with_nocase(text, prefix) ? text.substr(prefix.size()) : text;
}

std::wstring wstr_remove_suffix_nocase(const std::wstring& text, const std::wstring& suffix) {
    return wstr_ends_with_nocase(text, suffix) ? text.substr(0, text.size() - suffix.size()) : text;
}

std::string str_replace_all(const std::string& text, const std::string& pattern,
                            const std::string& replacement) {
    return replace_all(text, pattern, replacement);
}

std::wstring wstr_replace_all(const std::wstring& text, const std::wstring& pattern,
                              const std::wstring& replacement) {
    return replace_all(text, pattern, replacement);
}

}  // namespace util
