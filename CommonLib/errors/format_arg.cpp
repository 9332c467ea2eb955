#include "CommonLib/errors/format_arg.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

#include <boost/filesystem/path.hpp>

#include "CommonLib/text/text_encoding.h"

std::string bool_to_text(bool value) {
    return value ? "true" : "false";
}

std::string duration_to_text(int64_t nanoseconds) {
    // Durations in messages are time-outs and elapsed times; should a negative one arrive it
    // is shown as "-" and the text of its magnitude.
    const bool negative = nanoseconds < 0;
    const uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(nanoseconds) : static_cast<uint64_t>(nanoseconds);
    const uint64_t ms = magnitude / 1000000;  // truncated toward zero
    char buf[64];
    int n = 0;
    if (ms >= 86400000) {
        n = std::snprintf(buf, sizeof buf, "%s%llud ", negative ? "-" : "",
                          static_cast<unsigned long long>(ms / 86400000));
    } else if (negative) {
        n = std::snprintf(buf, sizeof buf, "-");
    }
    n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "%02u:%02u:%02u.%03u",
                       static_cast<unsigned>((ms / 3600000) % 24), static_cast<unsigned>((ms / 60000) % 60),
                       static_cast<unsigned>((ms / 1000) % 60), static_cast<unsigned>(ms % 1000));
    return std::string(buf, static_cast<size_t>(n));
}

namespace exc {
namespace detail {

std::string integer_to_text(long long value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string unsigned_to_text(unsigned long long value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string floating_to_text(double value) {
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << value;
    return os.str();
}

std::string rounded_to_text(double value, unsigned decimals) {
    if (decimals != 0) {
        const double f = std::pow(10.0, static_cast<double>(decimals));
        value = std::floor(value * f + 0.5) / f;
    }
    if (std::isnan(value)) {
        value = 0;
    }
    return floating_to_text(value);
}

std::string wide_to_text(const wchar_t* text, size_t length) {
    return util::wide_to_utf8(std::wstring(text, length));
}

std::string path_to_text(const boost::filesystem::path& path) {
    std::ostringstream os;
    os << path;
    return os.str();
}

std::string stream_object_to_text(const void* object, void (*write)(std::ostream&, const void*)) {
    std::ostringstream os;
    os.imbue(std::locale::classic());
    write(os, object);
    return os.str();
}

std::string cannot_format_text(const std::exception& error) noexcept {
    // Building this text can only fail by running out of memory; the renderer is noexcept,
    // so that ends the process like any failure inside a non-throwing operation.
    const char* what = error.what();
    return std::string("[Cannot format argument. Exception: ") + (what != nullptr ? what : "") + "]";
}

}  // namespace detail
}  // namespace exc
