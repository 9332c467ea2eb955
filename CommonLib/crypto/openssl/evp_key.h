// crypto::openssl::CEvpPrivateKey and CEvpPublicKey: owners of one OpenSSL key handle each. A
// holder takes over the handle it is built from and frees it with EVP_PKEY_free; it is not
// changed afterwards and is shared between threads through boost::shared_ptr:
//
//   auto key = boost::make_shared<crypto::openssl::CEvpPrivateKey>(pkey);   // pkey now owned
//   EVP_PKEY_get_bits(key->GetKey());
//
// The PEM conversions are in key_pem.h. Neither holder throws.
#pragma once

#include <openssl/evp.h>

namespace crypto {
namespace openssl {

class CEvpPrivateKey {
public:
    // Takes ownership of `key` (may be null).
    explicit CEvpPrivateKey(EVP_PKEY* key) noexcept;
    ~CEvpPrivateKey();
    CEvpPrivateKey(const CEvpPrivateKey&) = delete;
    CEvpPrivateKey& operator=(const CEvpPrivateKey&) = delete;

    // The handle, still owned by the holder.
    EVP_PKEY* GetKey() const noexcept { return key_; }

private:
    EVP_PKEY* key_;
};

class CEvpPublicKey {
public:
    // Takes over the reference `key` carries (may be null).
    explicit CEvpPublicKey(EVP_PKEY* key) noexcept;
    ~CEvpPublicKey();
    CEvpPublicKey(const CEvpPublicKey&) = delete;
    CEvpPublicKey& operator=(const CEvpPublicKey&) = delete;

    // The handle, still owned by the holder.
    EVP_PKEY* GetKey() const noexcept { return key_; }

private:
    EVP_PKEY* key_;
};

}  // namespace openssl
}  // namespace crypto
