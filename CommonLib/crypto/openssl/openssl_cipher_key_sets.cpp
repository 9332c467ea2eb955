// The key sets a cipher context makes itself: from random bytes or derived from a password.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/key_id.h"
#include "CommonLib/crypto/openssl/openssl_cipher_context.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/filetime.h"

namespace crypto {
namespace openssl {

namespace {

constexpr size_t kSaltSize = 64;

// Bytes [from, from + count) of `material` in a new secure array.
boost::shared_ptr<secure_array_t> part_of(const secure_array_t& material, size_t from, size_t count) {
    return boost::make_shared<secure_array_t>(material.begin() + from, material.begin() + from + count);
}

unsigned char* writable(secure_array_t& bytes) {
    return reinterpret_cast<unsigned char*>(bytes.data());
}

const unsigned char* readable(const secure_array_t& bytes) {
    return bytes.empty() ? nullptr : reinterpret_cast<const unsigned char*>(bytes.data());
}

}  // namespace

boost::shared_ptr<CKeySet> COpenSslCipherContext::install_key_set(
    const boost::shared_ptr<secure_array_t>& key, const boost::shared_ptr<secure_array_t>& iv,
    const std::wstring& description, int role) {
    const CEvpCipher& evp = cipher();
    const boost::shared_ptr<secure_array_t> blob = CAesKeyIVBlob(key, iv).Serialize();
    CKeySet::key_list_t keys{boost::make_shared<CKey>(evp.GetKeyType(), *blob)};
    boost::shared_ptr<CKeySetId> id = CalcKeyId(module(), *key);
    FILETIME now;
    util::get_system_time_as_filetime(now);
    auto key_set = boost::make_shared<CKeySet>(id, evp.GetAlgInfo()->GetId(), description, role,
                                               std::move(keys), CKeySet::repair_list_t(), now);
    key_set_ = key_set;
    // The cached key and IV were those of the set replaced.
    key_iv_.reset();
    return key_set;
}

boost::shared_ptr<CKeySet> COpenSslCipherContext::GenerateKeySet(const std::wstring& description, int role) {
    try {
        const CAlgInfo& info = *cipher().GetAlgInfo();
        const size_t key_size = range_cast<size_t>(info.GetKeySize());
        const size_t iv_size = range_cast<size_t>(info.GetIvSize());
        secure_array_t material(key_size + iv_size);
        module().CheckResult(RAND_bytes(writable(material), range_cast<int>(material.size())),
                             "Can't generate random Key.");
        return install_key_set(part_of(material, 0, key_size), part_of(material, key_size, iv_size),
                               description, role);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to generate random AES key.", e);
    }
}

boost::shared_ptr<CKeySet> COpenSslCipherContext::DeriveKeySet(const secure_array_t& password,
                                                               const std::wstring& description,
                                                               boost::shared_ptr<secure_array_t>& salt,
                                                               uint8_t type) {
    try {
        if (!salt || salt->empty()) {
            // The caller holds the new salt from here on, to derive the same key again.
            salt = boost::make_shared<secure_array_t>(kSaltSize);
            module().CheckResult(RAND_bytes(writable(*salt), static_cast<int>(kSaltSize)),
                                 "Can't generate random salt.");
        }
        const CAlgInfo& info = *cipher().GetAlgInfo();
        const size_t key_size = range_cast<size_t>(info.GetKeySize());
        const size_t iv_size = range_cast<size_t>(info.GetIvSize());
        secure_array_t material(key_size + iv_size);
        const char* const pass = password.empty() ? nullptr : password.data();
        const int pass_length = range_cast<int>(password.size());
        const int salt_length = range_cast<int>(salt->size());
        const int material_length = range_cast<int>(material.size());
        int result = 0;
        switch (type) {
            case 0:
                result = PKCS5_PBKDF2_HMAC_SHA1(pass, pass_length, readable(*salt), salt_length, 10000,
                                                material_length, writable(material));
                break;
            case 1:
            case 2:
                result = PKCS5_PBKDF2_HMAC(pass, pass_length, readable(*salt), salt_length,
                                           type == 1 ? 310000 : 600000, EVP_sha256(), material_length,
                                           writable(material));
                break;
            default:
                throw exc::runtime_exc_t("Unsupported password derived key type: [%1]",
                                         static_cast<int>(type));
        }
        module().CheckResult(result, "Can't derive PKCS5 key.");
        return install_key_set(part_of(material, 0, key_size), part_of(material, key_size, iv_size),
                               description, kRoleUser);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to generate user AES key.", e);
    }
}

}  // namespace openssl
}  // namespace crypto
