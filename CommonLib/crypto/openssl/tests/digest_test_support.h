// Helpers shared by the digest tests: the lower-case hex text that sha256sum, md5sum and the
// other tools print, of a digest value and of a plain byte buffer.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>

#include "CommonLib/crypto/openssl/digest_value.h"
#include "CommonLib/text/hex_text.h"

namespace test_support {

inline std::string lower_hex(const digest::digest_value_t& value) {
    std::string text = alglib::calc::digest_to_hex(value);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

inline std::string lower_hex(const unsigned char* bytes, size_t size) {
    return util::bytes_to_hex(size, bytes);
}

}  // namespace test_support
