// util::str_t: path text in which the file layer takes paths. A caller passes a narrow UTF-8
// std::string or a wide std::wstring; an operation asks for the form it needs (the POSIX calls
// the UTF-8 one). The other form is computed only when asked for and then kept, so a path given
// and used in UTF-8 is never converted:
//
//   util::str_t path(std::string("/tmp/a"));
//   ::open(path.GetUtf8().c_str(), O_RDONLY);
//
// A form once present never changes. The missing form is computed without a lock: a value may be
// read from several threads only once the forms they ask for are present.
#pragma once

#include <optional>
#include <string>

namespace util {

class str_t {
public:
    // Both forms present and empty.
    str_t();
    // The UTF-8 form only / the wide form only.
    str_t(const std::string& utf8);
    str_t(const std::wstring& wide);

    // The UTF-8 form, computed with util::wide_to_utf8 when absent. A failure gets the trace line
    // "Failed to get Utf8 string." and leaves the form absent.
    const std::string& GetUtf8() const;
    // The wide form, computed with util::utf8_to_wide when absent (a broken UTF-8 sequence raises
    // that conversion's error). A failure gets the trace line "Failed to get Utf16 string.".
    const std::wstring& GetUtf16() const;
    // A copy of the UTF-8 form as GetUtf8 gives it.
    std::string GetUtf8Copy() const;

    bool HasUtf8() const { return utf8_.has_value(); }
    bool HasWide() const { return wide_.has_value(); }

    // Concatenation: wide when both have a wide form, else UTF-8 when both have a UTF-8 form,
    // else the wide forms of both (computed as GetUtf16 does).
    str_t operator+(const str_t& other) const;

private:
    mutable std::optional<std::string> utf8_;
    mutable std::optional<std::wstring> wide_;
};

// Ordering by the same choice of forms as operator+: wchar_t values, else unsigned bytes, else
// the computed wide forms; shorter prefix first.
struct str_t_less {
    bool operator()(const str_t& a, const str_t& b) const;
};
// The same choice with wcscasecmp / strcasecmp.
struct str_t_less_nocase {
    bool operator()(const str_t& a, const str_t& b) const;
};

// The UTF-8 form of `text`; a str_t of `text`.
std::string str_t_to_string(const str_t& text);
str_t string_to_str_t(const std::string& text);

}  // namespace util
