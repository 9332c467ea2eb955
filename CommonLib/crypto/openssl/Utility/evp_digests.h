// One-call digests over OpenSSL's EVP interface: MD5, SHA-256 of data followed by a salt, and
// HMAC-SHA-256. They serve the key set id of an AES key (MD5 of the salted SHA-256 of the key),
// the public key id of the RSA contexts (MD5 of the PEM text) and the TLS certificate report:
//
//   const auto module = crypto::openssl::COpenSslModule::Instance();   // held for the call
//   auto md5 = crypto::openssl::CalcMd5(*module, bytes);               // 16 bytes
//   auto sha = crypto::openssl::CalcSaltedSha256(*module, key, salt);  // 32 bytes
//
// MD5 and SHA-256 are fetched with the property query "fips=no", so they work in FIPS mode too
// (served by the "default" provider); HMAC uses the default properties and fails in FIPS mode
// without a FIPS SHA-256. OpenSSL failures raise COpenSslExc through the module with the texts
// below. No state between calls: safe in any thread.
#pragma once

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/crypto/openssl/secure_array.h"
#include "CommonLib/streams/array.h"
#include "CommonLib/streams/pooled_buf.h"

namespace crypto {
namespace openssl {

// The digests' result: a shared byte array of the digest's full length.
using digest_bytes_t = boost::shared_ptr<cnt::array_t<char>>;

// The 16-byte MD5 of the bytes. "Can't init MD5 context.", "Can't update MD5 context.",
// "Can't final MD5 context.".
digest_bytes_t CalcMd5(const COpenSslModule& module, const cnt::array_t<char>& data);
digest_bytes_t CalcMd5(const COpenSslModule& module, const secure_array_t& data);
digest_bytes_t CalcMd5(const COpenSslModule& module, const io::block::CPooledBuf& data);

// The 32-byte SHA-256 of the data bytes followed by the salt bytes (an empty salt: the plain
// SHA-256 of the data). "Can't init SHA256 context.", "Can't update data SHA256 context.",
// "Can't update salt SHA256 context.", "Can't final SHA256 context.".
digest_bytes_t CalcSaltedSha256(const COpenSslModule& module, const cnt::array_t<char>& data,
                                const cnt::array_t<char>& salt);
digest_bytes_t CalcSaltedSha256(const COpenSslModule& module, const secure_array_t& data,
                                const secure_array_t& salt);
digest_bytes_t CalcSaltedSha256(const COpenSslModule& module, const io::block::CPooledBuf& data,
                                const io::block::CPooledBuf& salt);

// The 32-byte HMAC-SHA-256 of the data under the key (the empty key included). "Can't
// calculate HMAC SHA256." when OpenSSL cannot compute it.
digest_bytes_t CalcHmacSha256(const COpenSslModule& module, const cnt::array_t<char>& key,
                              const cnt::array_t<char>& data);
digest_bytes_t CalcHmacSha256(const COpenSslModule& module, const secure_array_t& key,
                              const secure_array_t& data);

}  // namespace openssl
}  // namespace crypto
