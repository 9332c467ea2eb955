#include "CommonLib/crypto/openssl/key_id.h"

#include "CommonLib/crypto/openssl/Utility/evp_digests.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

namespace crypto {
namespace openssl {

namespace {

// Changing it changes the id of every AES key set: stores and peers look sets up by these ids.
const unsigned char kKeyIdSalt[kKeyIdSaltSize] = {
    0x06, 0x30, 0x4e, 0xd2, 0x1e, 0x9b, 0xff, 0x64, 0xe9, 0x30, 0xdf, 0x7e, 0x06, 0x02, 0xed, 0x53,
    0x67, 0xeb, 0x12, 0xc0, 0xff, 0xcf, 0x4d, 0x6f, 0x68, 0x49, 0xc3, 0x08, 0x9f, 0x79, 0xf1, 0x08,
    0x23, 0x3b, 0xd9, 0xec, 0x7b, 0x2f, 0x23, 0x9a, 0x6e, 0xa2, 0xc5, 0xcf, 0x12, 0x7e, 0xc3, 0xa5,
    0x0a, 0xef, 0xa2, 0x53, 0x95, 0x69, 0xba, 0x58, 0x97, 0xef, 0x9a, 0xbb, 0xb8, 0xa6, 0x92, 0xd7,
};

}  // namespace

const unsigned char* KeyIdSalt() {
    return kKeyIdSalt;
}

boost::shared_ptr<CKeySetId> CalcKeyId(const COpenSslModule& module, const secure_array_t& key) {
    try {
        const secure_array_t salt(kKeyIdSalt, kKeyIdSalt + kKeyIdSaltSize);
        const digest_bytes_t sha = CalcSaltedSha256(module, key, salt);
        if (!sha || sha->empty()) {
            throw exc::runtime_exc_t("Failed to calculate SHA256 digest.");
        }
        const digest_bytes_t md5 = CalcMd5(module, *sha);
        if (!md5 || md5->empty()) {
            throw exc::runtime_exc_t("Failed to calculate MD5 digest.");
        }
        return CKeySetId::MakeShared(*md5);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to calculate Id of key.", e);
    }
}

}  // namespace openssl
}  // namespace crypto
