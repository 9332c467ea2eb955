#include "CommonLib/files/base64_conversion.h"

#include <algorithm>

#include "CommonLib/text/base64.h"

namespace util {

std::string to_base64(const std::string& data) {
    return base64_encode(std::vector<char>(data.begin(), data.end()));
}

std::string to_base64(const std::vector<char>& data) {
    return base64_encode(data);
}

std::string from_base64(const std::string& text) {
    std::vector<char> bytes;
    base64_decode(text, bytes);
    const auto end = std::find(bytes.begin(), bytes.end(), '\0');
    return std::string(bytes.begin(), end);
}

}  // namespace util
