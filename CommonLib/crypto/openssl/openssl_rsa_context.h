// crypto::openssl::CRsaPrivateKeyContext and CRsaPublicKeyContext: the RSA contexts over
// OpenSSL's EVP_PKEY (rsa_context.h has the contract; CreateRsaPrivateContext and
// CreateRsaPublicContext make them). Each owns at most one key handle, replaced by generation,
// import and Reset; key sizes, padding codes and revert modes are fixed at construction. No lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/detail/rsa_keys.h"
#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/crypto/openssl/rsa_context.h"

namespace crypto {
namespace openssl {

class CRsaPrivateKeyContext : public IRsaPrivateContext {
public:
    static constexpr int kDefaultBits = 4096;

    // 4096 bits, padding kRsaPaddingPkcs1, revert mode kRsaRevertReversed.
    CRsaPrivateKeyContext();
    CRsaPrivateKeyContext(int bits, int padding);
    CRsaPrivateKeyContext(int bits, int padding, int revert_mode);

    boost::shared_ptr<CKeySet> GenerateKeySet(const std::wstring& description, int role) override;
    boost::shared_ptr<CKeySet> ImportKeySet(const secure_array_t& pem, const std::wstring& description,
                                            int role, const FILETIME& creation_time) override;
    boost::shared_ptr<CKeySet> ImportKeySet(const std::vector<unsigned char>& id,
                                            const boost::shared_ptr<secure_array_t>& pem,
                                            const std::wstring& description, int role,
                                            const FILETIME& creation_time) override;
    boost::shared_ptr<CKeySet> MakeEmptyKeySet(const std::vector<unsigned char>& id,
                                               const std::wstring& description, int role,
                                               const FILETIME& creation_time) override;
    boost::shared_ptr<secure_array_t> ExportPrivateKey(int format) override;
    boost::shared_ptr<secure_array_t> ExportPublicKey(int format) override;
    int64_t GetOutputSize(int length) override;
    int Decrypt(const void* in, int length, void* out) override;
    int Decrypt(int padding, const void* in, int length, void* out) override;
    int Sign(const void* data, int length, void* out, int byte_order) override;
    void Reset() override;

private:
    // The key; "RSA private context not initialized." without one.
    EVP_PKEY* key() const;
    // The key set of the context's key: its PKCS#1 PEM, its public PEM and the public key id.
    boost::shared_ptr<CKeySet> build_key_set(const std::wstring& description, int role,
                                             const FILETIME& creation_time);

    boost::shared_ptr<COpenSslModule> module_;
    detail::evp_pkey_ptr_t key_;
    int bits_;
    int padding_;
    int revert_mode_;
};

class CRsaPublicKeyContext : public IRsaPublicContext {
public:
    // Padding kRsaPaddingPkcs1, revert mode kRsaRevertReversed.
    CRsaPublicKeyContext();
    explicit CRsaPublicKeyContext(int padding);
    CRsaPublicKeyContext(int padding, int revert_mode);

    void InitFromKeySet(const boost::shared_ptr<CKeySet>& key_set) override;
    void ImportPem(const secure_array_t& pem, const std::wstring& description, int role,
                   const FILETIME& creation_time) override;
    void ImportDer(const secure_array_t& der, const std::wstring& description,
                   const FILETIME& creation_time) override;
    void InitWithoutKey(const std::vector<unsigned char>& id, const std::wstring& description, int role,
                        const FILETIME& creation_time) override;
    boost::shared_ptr<secure_array_t> ExportPublicKey(int format) override;
    int64_t GetOutputSize(int length) override;
    int Encrypt(const void* in, int length, void* out) override;
    int Encrypt(int padding, const void* in, int length, void* out) override;
    bool VerifySha1(const void* data, int length, const void* signature, uint32_t signature_length,
                    int byte_order) override;
    bool VerifyMd5(const void* data, int length, const void* signature, uint32_t signature_length,
                   int byte_order) override;
    bool VerifySha256(const void* data, int length, const void* signature, uint32_t signature_length,
                      int byte_order) override;
    void Reset() override;
    boost::shared_ptr<CKeySetId> GetKeySetId() override;
    std::wstring GetDescription() override { return description_; }
    int GetRole() override { return role_; }
    FILETIME GetCreationTime() override { return creation_time_; }
    boost::shared_ptr<secure_array_t> Serialize() override;
    boost::shared_ptr<CKeySet> ToKeySet() override;
    void Deserialize(const boost::shared_ptr<secure_array_t>& key_set) override;
    bool IsInitialized() override { return static_cast<bool>(key_); }

private:
    // The key; "RSA public context not initialized." without one.
    EVP_PKEY* key() const;
    // VerifySha1 and its siblings, `digest` the name they fetch.
    bool verify(const char* digest, const void* data, int length, const void* signature,
                uint32_t signature_length, int byte_order);

    boost::shared_ptr<COpenSslModule> module_;
    detail::evp_pkey_ptr_t key_;
    std::wstring description_;
    int role_ = 0;
    FILETIME creation_time_;
    boost::shared_ptr<CKeySetId> key_set_id_;  // computed from the key on demand
    int padding_;
    int revert_mode_;
};

}  // namespace openssl
}  // namespace crypto
