#include "CommonLib/text/str_t.h"

#include <strings.h>
#include <wchar.h>

#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/text/text_encoding.h"

namespace util {

str_t::str_t() : utf8_(std::string()), wide_(std::wstring()) {}

str_t::str_t(const std::string& utf8) : utf8_(utf8) {}

str_t::str_t(const std::wstring& wide) : wide_(wide) {}

const std::string& str_t::GetUtf8() const {
    try {
        if (!utf8_) {
            utf8_ = wide_to_utf8(wide_.value());
        }
        return *utf8_;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get Utf8 string.", e);
    }
}

const std::wstring& str_t::GetUtf16() const {
    try {
        if (!wide_) {
            wide_ = utf8_to_wide(utf8_.value());
        }
        return *wide_;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to get Utf16 string.", e);
    }
}

std::string str_t::GetUtf8Copy() const {
    if (!utf8_ && !wide_) {
        return std::string();
    }
    return GetUtf8();
}

str_t str_t::operator+(const str_t& other) const {
    if (wide_ && other.wide_) {
        return str_t(*wide_ + *other.wide_);
    }
    if (utf8_ && other.utf8_) {
        return str_t(*utf8_ + *other.utf8_);
    }
    return str_t(GetUtf16() + other.GetUtf16());
}

bool str_t_less::operator()(const str_t& a, const str_t& b) const {
    if (a.HasWide() && b.HasWide()) {
        return a.GetUtf16() < b.GetUtf16();
    }
    if (a.HasUtf8() && b.HasUtf8()) {
        // char_traits<char> compares as unsigned bytes, which is code point order for UTF-8.
        return a.GetUtf8() < b.GetUtf8();
    }
    return a.GetUtf16() < b.GetUtf16();
}

bool str_t_less_nocase::operator()(const str_t& a, const str_t& b) const {
    if (!(a.HasWide() && b.HasWide()) && a.HasUtf8() && b.HasUtf8()) {
        return ::strcasecmp(a.GetUtf8().c_str(), b.GetUtf8().c_str()) < 0;
    }
    return ::wcscasecmp(a.GetUtf16().c_str(), b.GetUtf16().c_str()) < 0;
}

std::string str_t_to_string(const str_t& text) {
    return text.GetUtf8();
}

str_t string_to_str_t(const std::string& text) {
    return str_t(text);
}

}  // namespace util
