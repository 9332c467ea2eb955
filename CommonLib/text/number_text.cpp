#include "CommonLib/text/number_text.h"

#include <cstdio>
#include <locale>
#include <sstream>

#include "CommonLib/errors/runtime_exc.h"

namespace util {
namespace {

// Each reading uses its own stream, so no setting carries over between calls.
template <typename T>
T stream_read(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    T value{};
    in >> value;  // on failure the stream stores 0 or the nearest limit, as wanted
    return value;
}

}  // namespace

namespace detail {

std::string fixed_to_text(double value, int precision) {
    if (precision < 0) {
        precision = 0;
    }
    char small[64];
    const int n = std::snprintf(small, sizeof small, "%.*f", precision, value);
    if (n < 0) {
        return std::string();
    }
    if (static_cast<size_t>(n) < sizeof small) {
        return std::string(small, static_cast<size_t>(n));
    }
    // Large magnitudes or precisions: fixed notation has no exponent, so measure first.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&out[0], out.size(), "%.*f", precision, value);
    out.resize(static_cast<size_t>(n));
    return out;
}

uint64_t parse_hex_digits(const std::string& text, uint64_t max) {
    if (text.empty()) {
        throw exc::runtime_exc_t(
            std::string("Failed to convert {string} to numeric type: Incorrect parameter <value: {empty}>"));
    }
    uint64_t value = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const int digit = detail::hex_digit_value(text[i]);
        if (digit < 0) {
            throw exc::runtime_exc_t("Failed to convert hex-char '" + std::string(1, text[i]) + "' ('\\" +
                                     to_string(static_cast<unsigned char>(text[i])) + "') to number");
        }
        value |= static_cast<uint64_t>(digit);
        if (i + 1 < text.size()) {
            if (value > max / 16) {
                throw exc::runtime_exc_t(
                    std::string("Failed to convert {string} to numeric type: Too huge value"));
            }
            value <<= 4;
        }
    }
    return value;
}

}  // namespace detail

template <>
int from_string<int>(const std::string& text) {
    return stream_read<int>(text);
}

template <>
unsigned int from_string<unsigned int>(const std::string& text) {
    return stream_read<unsigned int>(text);
}

template <>
long from_string<long>(const std::string& text) {
    return stream_read<long>(text);
}

template <>
unsigned long long from_string<unsigned long long>(const std::string& text) {
    return stream_read<unsigned long long>(text);
}

template <>
float from_string<float>(const std::string& text) {
    return stream_read<float>(text);
}

template <>
double from_string<double>(const std::string& text) {
    return stream_read<double>(text);
}

template <>
int from_wstring<int>(const std::wstring& text) {
    return from_string<int>(wide_to_utf8(text));
}

template <>
unsigned int from_wstring<unsigned int>(const std::wstring& text) {
    return from_string<unsigned int>(wide_to_utf8(text));
}

template <>
long from_wstring<long>(const std::wstring& text) {
    return from_string<long>(wide_to_utf8(text));
}

template <>
unsigned long long from_wstring<unsigned long long>(const std::wstring& text) {
    return from_string<unsigned long long>(wide_to_utf8(text));
}

std::string format_byte_size(uint64_t bytes) {
    if (bytes <= 1023) {
        return to_string(bytes);
    }
    if (bytes <= 0xFFFFF) {
        return to_string_fixed(static_cast<double>(bytes) / 1024, 3) + " KiB";
    }
    if (bytes <= 0x3FFFFFFF) {
        return to_string_fixed(static_cast<double>(bytes) / 1024 / 1024, 3) + " MiB";
    }
    const double value = static_cast<double>(bytes);
    const double gib = value / 1024 / 1024 / 1024;
    if (value < 1099511627776.0) {
        return to_string_fixed(gib, 3) + " GiB";
    }
    return to_string_fixed(gib / 1024, 3) + " TiB";
}

std::string format_size_breakdown(uint64_t bytes) {
    if (bytes == 0) {
        return "0";
    }
    static const char* const kUnits[] = {"", "Kb", "Mb", "Gb", "Tb"};
    std::string result;
    uint64_t v = bytes;
    for (size_t step = 0; step < sizeof kUnits / sizeof kUnits[0] && v != 0; ++step) {
        std::string piece = to_string(v % 1024) + " " + kUnits[step];
        if (step > 0) {
            piece += ",";
        }
        result.insert(0, piece);
        v /= 1024;
    }
    return result + "(" + to_string(bytes) + ")";
}

std::string format_thousands(uint64_t value) {
    if (value == 0) {
        return "0";
    }
    std::string result;
    while (value > 999) {
        const std::string group = to_string(value % 1000);
        result.insert(0, "," + std::string(3 - group.size(), '0') + group);
        value /= 1000;
    }
    return to_string(value) + result;
}

std::string to_hex_0x(const void* pointer) {
    return to_hex_0x<unsigned long long>(reinterpret_cast<uintptr_t>(pointer));
}

std::string char_to_hex4(char byte) {
    const auto widened = static_cast<int16_t>(static_cast<signed char>(byte));
    return to_hex<uint16_t>(static_cast<uint16_t>(widened));
}

}  // namespace util
