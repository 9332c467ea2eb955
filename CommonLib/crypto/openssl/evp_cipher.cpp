#include "CommonLib/crypto/openssl/evp_cipher.h"

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/key.h"
#include "CommonLib/crypto/openssl/key_set.h"

namespace crypto {
namespace openssl {

CEvpCipher::CEvpCipher(int algorithm_id)
    : cipher_(algorithm_id == kAlgorithmAes256Cbc ? EVP_aes_256_cbc() : nullptr),
      alg_info_(boost::make_shared<CAlgInfo>(algorithm_id)) {}

int CEvpCipher::GetKeyType() const {
    return alg_info_->GetId() == kAlgorithmAes256Cbc ? enAESIVKey : enUnknownKey;
}

}  // namespace openssl
}  // namespace crypto
