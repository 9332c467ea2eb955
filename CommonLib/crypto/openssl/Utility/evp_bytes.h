// What the one-call EVP helpers feed to OpenSSL: a pointer and a length, the pointer null for
// an empty buffer.
#pragma once

#include <cstddef>
#include <string>

#include "CommonLib/crypto/openssl/secure_array.h"
#include "CommonLib/streams/array.h"
#include "CommonLib/streams/pooled_buf.h"

namespace crypto {
namespace openssl {
namespace detail {

struct evp_bytes_t {
    const unsigned char* data;
    size_t size;
};

inline evp_bytes_t evp_bytes(const void* data, size_t size) {
    return {size == 0 ? nullptr : static_cast<const unsigned char*>(data), size};
}
inline evp_bytes_t evp_bytes(const cnt::array_t<char>& bytes) {
    return evp_bytes(bytes.data(), bytes.size());
}
inline evp_bytes_t evp_bytes(const secure_array_t& bytes) {
    return evp_bytes(bytes.data(), bytes.size());
}
inline evp_bytes_t evp_bytes(const io::block::CPooledBuf& buffer) {
    return evp_bytes(buffer.GetData(), buffer.GetSize());
}
inline evp_bytes_t evp_bytes(const std::string& text) {
    return evp_bytes(text.data(), text.size());
}

}  // namespace detail
}  // namespace openssl
}  // namespace crypto
