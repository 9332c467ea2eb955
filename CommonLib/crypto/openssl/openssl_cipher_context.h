// crypto::openssl::COpenSslCipherContext: the cipher context over OpenSSL's EVP layer
// (cipher_context.h has the contract; CreateCipherContext makes one). Two EVP contexts, one per
// direction, are made at their first use and re-initialised from the cached key and IV by every
// buffer call and begin step; the key and IV are taken from the key set's enAESIVKey key once,
// when they are first needed.
//
// A key set made by GenerateKeySet or DeriveKeySet replaces the context's key set, and the next
// operation takes its key and IV from the new set.
//
// No lock: one thread at a time (see cipher_context.h).
#pragma once

#include <openssl/evp.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/aes_key_iv_blob.h"
#include "CommonLib/crypto/openssl/cipher_context.h"
#include "CommonLib/crypto/openssl/evp_cipher.h"
#include "CommonLib/crypto/openssl/openssl_module.h"

namespace crypto {
namespace openssl {

class COpenSslCipherContext : public ICipherContext, public IStreamCipherContext {
public:
    // Over the key set (shared), with the cipher of its algorithm; an empty pointer leaves the
    // context without a cipher. Nothing of OpenSSL or of the key material is touched yet.
    COpenSslCipherContext(const boost::shared_ptr<CKeySet>& key_set, bool padding);
    // For the algorithm id, without a key set.
    COpenSslCipherContext(int algorithm_id, bool padding);
    ~COpenSslCipherContext() override;
    COpenSslCipherContext(const COpenSslCipherContext&) = delete;
    COpenSslCipherContext& operator=(const COpenSslCipherContext&) = delete;

    int Encrypt(const void* in, int length, void* out) override;
    boost::shared_ptr<secure_array_t> Encrypt(const boost::shared_ptr<secure_array_t>& in) override;
    boost::shared_ptr<cnt::array_t<char>> Encrypt(const boost::shared_ptr<cnt::array_t<char>>& in) override;
    int Decrypt(const void* in, int length, void* out) override;
    boost::shared_ptr<secure_array_t> Decrypt(const boost::shared_ptr<secure_array_t>& in) override;
    boost::shared_ptr<cnt::array_t<char>> Decrypt(const boost::shared_ptr<cnt::array_t<char>>& in) override;
    int64_t GetEncryptedSize(int length) override;
    boost::shared_ptr<CAlgInfo> GetAlgInfo() override;
    bool IsPaddingEnabled() override { return padding_; }
    boost::shared_ptr<CKeySet> GenerateKeySet(const std::wstring& description, int role) override;
    boost::shared_ptr<CKeySet> DeriveKeySet(const secure_array_t& password, const std::wstring& description,
                                            boost::shared_ptr<secure_array_t>& salt, uint8_t type) override;

    size_t GetStreamOutputSize(size_t length) override;
    void BeginEncrypt() override;
    int64_t EncryptUpdate(const void* in, size_t length, void* out) override;
    int64_t EncryptFinal(const void* in, size_t length, void* out) override;
    void BeginDecrypt() override;
    int64_t DecryptUpdate(const void* in, size_t length, void* out) override;
    int64_t DecryptFinal(const void* in, size_t length, void* out) override;

private:
    enum class direction_t { kEncrypt, kDecrypt };

    const COpenSslModule& module();
    // The cipher holder; exc::runtime_exc_t "EvpCipher is not initialized." without one.
    const CEvpCipher& cipher() const;
    // The cached key and IV, resolved from the key set on first need.
    const CAesKeyIVBlob& key_iv();
    // Creates the direction's EVP context when needed and (re)starts it from the key and IV.
    EVP_CIPHER_CTX* init_direction(direction_t direction);
    // The direction's EVP context as it stands; made and started first when there is none.
    EVP_CIPHER_CTX* continue_direction(direction_t direction);
    // Builds the key set of a new key and IV (one enAESIVKey key, the key's id, the current
    // time), installs it and returns it.
    boost::shared_ptr<CKeySet> install_key_set(const boost::shared_ptr<secure_array_t>& key,
                                               const boost::shared_ptr<secure_array_t>& iv,
                                               const std::wstring& description, int role);

    boost::shared_ptr<COpenSslModule> module_;  // taken at the first OpenSSL call
    boost::shared_ptr<EVP_CIPHER_CTX> encrypt_ctx_;
    boost::shared_ptr<EVP_CIPHER_CTX> decrypt_ctx_;
    boost::shared_ptr<CKeySet> key_set_;
    boost::shared_ptr<CAesKeyIVBlob> key_iv_;
    boost::shared_ptr<CEvpCipher> cipher_;
    bool padding_;
};

}  // namespace openssl
}  // namespace crypto
