// The id of an AES key set: MD5 of the SHA-256 of the key bytes followed by the key-id salt, a
// 64-byte constant of the program that every component computing key ids uses. The IV does not
// enter the id, so key sets with the same key and different IVs share it:
//
//   boost::shared_ptr<crypto::CKeySetId> id = crypto::openssl::CalcKeyId(*module, key_bytes);
//
// Both digests are fetched with "fips=no" (Utility/evp_digests.h), so ids are computed in FIPS
// mode too. No state: safe in any thread.
#pragma once

#include <cstddef>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/key_set_id.h"
#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/crypto/openssl/secure_array.h"

namespace crypto {
namespace openssl {

constexpr size_t kKeyIdSaltSize = 64;

// The key-id salt.
const unsigned char* KeyIdSalt();

// The id of `key`. Digest failures are the digests' COpenSslExc; an empty digest raises
// exc::runtime_exc_t "Failed to calculate SHA256 digest." / "Failed to calculate MD5 digest.";
// every failure gets the trace line "Failed to calculate Id of key.".
boost::shared_ptr<CKeySetId> CalcKeyId(const COpenSslModule& module, const secure_array_t& key);

}  // namespace openssl
}  // namespace crypto
