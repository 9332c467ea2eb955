#include "CommonLib/crypto/openssl/evp_key.h"

namespace crypto {
namespace openssl {

CEvpPrivateKey::CEvpPrivateKey(EVP_PKEY* key) noexcept : key_(key) {}

CEvpPrivateKey::~CEvpPrivateKey() {
    if (key_ != nullptr) {
        EVP_PKEY_free(key_);
    }
}

CEvpPublicKey::CEvpPublicKey(EVP_PKEY* key) noexcept : key_(key) {}

CEvpPublicKey::~CEvpPublicKey() {
    if (key_ != nullptr) {
        EVP_PKEY_free(key_);
    }
}

}  // namespace openssl
}  // namespace crypto
