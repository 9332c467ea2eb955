// crypto::openssl::CEvpCipher: the OpenSSL cipher of an algorithm id (AES-256-CBC for id 0, none
// otherwise) with its descriptor (alg_info.h) and the key type its key sets carry (enAESIVKey for
// id 0, enUnknownKey otherwise). The cipher is OpenSSL's static description: not owned.
//
// Immutable; shared freely between threads.
#pragma once

#include <openssl/evp.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/alg_info.h"

namespace crypto {
namespace openssl {

class CEvpCipher {
public:
    explicit CEvpCipher(int algorithm_id);

    // Null for an unknown id.
    const EVP_CIPHER* GetCipher() const { return cipher_; }
    const boost::shared_ptr<CAlgInfo>& GetAlgInfo() const { return alg_info_; }
    int GetKeyType() const;

private:
    const EVP_CIPHER* cipher_;
    boost::shared_ptr<CAlgInfo> alg_info_;
};

}  // namespace openssl
}  // namespace crypto
