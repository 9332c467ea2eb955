// SHA-256 signatures with a private key and their check with a public key, over OpenSSL's EVP
// interface (for an RSA key RSASSA-PKCS1-v1_5, as RS256 tokens use). The command server checks
// token signatures with the public key of the client certificate:
//
//   const auto module = crypto::openssl::COpenSslModule::Instance();
//   auto signature = crypto::openssl::SignSha256(*module, text, private_key->GetKey());
//   bool valid = crypto::openssl::VerifySha256Signature(*module, text, signature, public_key->GetKey());
//
// The algorithms are fetched with "fips=no". Keys are borrowed handles (key holders of
// evp_key.h hand them out); nothing here takes or frees them. OpenSSL failures raise
// COpenSslExc through the module; null keys exc::runtime_exc_t. Safe in any thread.
#pragma once

#include <string>
#include <vector>

#include <openssl/evp.h>

#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/crypto/openssl/secure_array.h"
#include "CommonLib/streams/array.h"

namespace crypto {
namespace openssl {

// The signature of the bytes. "Signature key cannot be null"; "Failed to create signature
// context", "Failed to initialize signature context", "Failed to update signature", "Failed to
// get signature size", "Failed to finalize signature".
std::vector<unsigned char> SignSha256(const COpenSslModule& module, const cnt::array_t<char>& data,
                                      EVP_PKEY* key);
std::vector<unsigned char> SignSha256(const COpenSslModule& module, const secure_array_t& data,
                                      EVP_PKEY* key);
std::vector<unsigned char> SignSha256(const COpenSslModule& module, const std::string& data, EVP_PKEY* key);

// True when `signature` is a valid signature of the bytes under `key`, false when it is not (no
// exception). "Verification key cannot be null"; "Failed to create verification context",
// "Failed to initialize verification context", "Failed to verify update", "Signature
// verification error" (OpenSSL could not check at all).
bool VerifySha256Signature(const COpenSslModule& module, const cnt::array_t<char>& data,
                           const std::vector<unsigned char>& signature, EVP_PKEY* key);
bool VerifySha256Signature(const COpenSslModule& module, const secure_array_t& data,
                           const std::vector<unsigned char>& signature, EVP_PKEY* key);
bool VerifySha256Signature(const COpenSslModule& module, const std::string& data,
                           const std::vector<unsigned char>& signature, EVP_PKEY* key);

}  // namespace openssl
}  // namespace crypto
