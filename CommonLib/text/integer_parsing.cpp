#include "CommonLib/text/integer_parsing.h"

#include <cstdlib>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/text_encoding.h"

namespace util {
namespace {

constexpr const char kSignedError[] = "Cannot convert string value to signed integer. Given string: [%1].";
constexpr const char kUnsignedError[] =
    "Cannot convert string value to unsigned integer. Given string: [%1].";

// Runs `convert` (a strtol-family function) and rejects the text when nothing was consumed.
template <typename T>
T convert_checked(const std::string& text, int base, T (*convert)(const char*, char**, int),
                  const char* error) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const T value = convert(begin, &end, base);
    if (end == begin) {
        throw exc::runtime_exc_t(error, text);
    }
    return value;
}

}  // namespace

long str_to_long(const std::string& text) {
    return str_to_long(text, 10);
}

long str_to_long(const std::string& text, int base) {
    return convert_checked<long>(text, base, std::strtol, kSignedError);
}

int str_to_int(const std::string& text) {
    return range_cast<int>(str_to_long(text));
}

long long str_to_llong(const std::string& text) {
    return convert_checked<long long>(text, 10, std::strtoll, kSignedError);
}

long long str_to_llong(const std::string& text, int base) {
    if (text.empty()) {
        throw exc::runtime_exc_t(kSignedError, text);
    }
    return std::strtoll(text.c_str(), nullptr, base);
}

unsigned long str_to_ulong(const std::string& text) {
    return str_to_ulong(text, 10);
}

unsigned long str_to_ulong(const std::string& text, int base) {
    return convert_checked<unsigned long>(text, base, std::strtoul, kUnsignedError);
}

unsigned long long str_to_ullong(const std::string& text) {
    return str_to_ullong(text, 10);
}

unsigned long long str_to_ullong(const std::string& text, int base) {
    return convert_checked<unsigned long long>(text, base, std::strtoull, kUnsignedError);
}

unsigned long long wstr_to_ullong(const std::wstring& text) {
    return str_to_ullong(wide_to_utf8(text));
}

unsigned int wstr_to_ulong(const std::wstring& text) {
    return range_cast<unsigned int>(str_to_ulong(wide_to_utf8(text)));
}

int wstr_to_int(const std::wstring& text) {
    return str_to_int(wide_to_mb(text));
}

}  // namespace util
