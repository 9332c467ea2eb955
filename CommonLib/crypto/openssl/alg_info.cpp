#include "CommonLib/crypto/openssl/alg_info.h"

#include "CommonLib/crypto/openssl/key_set.h"

namespace crypto {

std::string CAlgInfo::GetName() const {
    return id_ == kAlgorithmAes256Cbc ? "AES 256 (CBC mode)" : "Unknown";
}

int CAlgInfo::GetBlockSize() const {
    return id_ == kAlgorithmAes256Cbc ? 16 : -1;
}

int CAlgInfo::GetIvSize() const {
    return id_ == kAlgorithmAes256Cbc ? 16 : -1;
}

int CAlgInfo::GetKeySize() const {
    return id_ == kAlgorithmAes256Cbc ? 32 : -1;
}

}  // namespace crypto
