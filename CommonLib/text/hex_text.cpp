#include "CommonLib/text/hex_text.h"

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

namespace util {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

int digit_value(char c) {
    const int value = detail::hex_digit_value(c);
    if (value < 0) {
        throw exc::runtime_exc_t("Cannot convert letter '%1' to digit.", std::string(1, c));
    }
    return value;
}

void append_pair(std::string& out, unsigned char byte) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

template <typename Byte>
std::string vector_to_hex(const std::vector<Byte>& bytes) {
    return bytes_to_hex(bytes.size(), bytes.data());
}

}  // namespace

namespace detail {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string integer_to_hex(uint64_t value, unsigned digits, bool trim) {
    std::string out(digits, '0');
    for (unsigned i = 0; i < digits; ++i) {
        out[digits - 1 - i] = kDigits[(value >> (4 * i)) & 0x0F];
    }
    if (trim && out[0] == '0') {
        size_t drop = 0;
        while (drop + 2 < out.size() && out[drop] == '0' && out[drop + 1] == '0') {
            drop += 2;
        }
        out.erase(0, drop);
    }
    return out;
}

}  // namespace detail

std::string byte_to_hex(unsigned char byte) {
    std::string out;
    append_pair(out, byte);
    return out;
}

std::string bytes_to_hex_spaced(size_t count, const void* data) {
    std::string out;
    if (count == 0) {
        return out;
    }
    out.reserve(count * 3 - 1);
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < count; ++i) {
        if (i != 0) {
            out += ' ';
        }
        append_pair(out, bytes[i]);
    }
    return out;
}

std::string bytes_to_hex(size_t count, const void* data) {
    std::string out;
    out.reserve(count * 2);
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < count; ++i) {
        append_pair(out, bytes[i]);
    }
    return out;
}

std::string bytes_to_hex(const std::vector<unsigned char>& bytes) {
    return vector_to_hex(bytes);
}

std::string bytes_to_hex(const std::vector<char>& bytes) {
    return vector_to_hex(bytes);
}

boost::shared_ptr<cnt::array_t<char>> hex_to_bytes(const std::string& text) {
    try {
        if (text.size() % 2 != 0) {
            throw exc::runtime_exc_t("Invalid length of the data.");
        }
        auto bytes = boost::make_shared<cnt::array_t<char>>(text.size() / 2);
        for (size_t i = 0; i < bytes->size(); ++i) {
            (*bytes)[i] = static_cast<char>((digit_value(text[2 * i]) << 4) | digit_value(text[2 * i + 1]));
        }
        return bytes;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to convert string to binary array, specified string: '%1'.", text, e);
    }
}

bool wstr_is_hex(const std::wstring& text) {
    static const std::wstring digits = L"0123456789ABCDEFabcdef";
    return !text.empty() && text.find_first_not_of(digits) == std::wstring::npos;
}

}  // namespace util
