// PEM text of keys: PKCS#8 private keys, optionally encrypted with AES-256-CBC under a
// password, and SubjectPublicKeyInfo public keys. The certificate store keeps the service's
// own key this way:
//
//   const std::string pem = crypto::openssl::PrivateKeyToPem(key, password);   // or boost::none
//   auto again = crypto::openssl::PrivateKeyFromPem(pem, password);
//
// The password reaches OpenSSL only through PemPasswordCallback; an exception raised inside the
// callback is kept in its context and rethrown after the OpenSSL call has returned, so no
// exception crosses OpenSSL. Each conversion has its own BIO and context: safe in any thread.
#pragma once

#include <exception>
#include <string>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/evp_key.h"

namespace crypto {
namespace openssl {

// The context PemPasswordCallback is given: the password of one conversion (absent: none
// given; present and empty: a password of length 0) and the slot for the failure raised in the
// callback.
struct SPemPasswordContext {
    explicit SPemPasswordContext(const boost::optional<std::string>& password) : Password(password) {}

    const boost::optional<std::string>& Password;
    std::exception_ptr PendingError;
};

// The PEM text of the key; encrypted (AES-256-CBC) when a password is present. Failures (a
// failed write: CSslExc "Failed to call PEM_write_bio_PrivateKey", or the callback's own)
// get the trace line "Failed to convert evp private key(encrypted: <true|false>) to PEM
// string.".
std::string PrivateKeyToPem(const boost::shared_ptr<CEvpPrivateKey>& key,
                            const boost::optional<std::string>& password);
// The first private key of the text; the password is asked for only when the PEM is
// encrypted. Failures: "PEM string is empty.", the narrowing error for a text beyond 2 GiB,
// "No password provided for encrypted PEM.", "The password is too long for the encrypted PEM
// file.", CSslExc "Failed to get private key from BIO" (also for a wrong password); each with
// the trace line "Failed to parse PEM(encrypted: <true|false>) ." (true when a password was
// given).
boost::shared_ptr<CEvpPrivateKey> PrivateKeyFromPem(const std::string& pem,
                                                    const boost::optional<std::string>& password);
// The SubjectPublicKeyInfo PEM text of the key. Failures ("Failed to allocate BIO buffer.",
// "Failed to write evp public key into BIO buffer.") get the trace line "Failed to convert evp
// public key to PEM string.".
std::string PublicKeyToPem(const boost::shared_ptr<CEvpPublicKey>& key);

// OpenSSL's pem_password_cb over an SPemPasswordContext: copies the password (no terminating
// zero) into `buffer` and returns its length; a password of exactly `size` bytes fits. No
// password ("No password provided for encrypted PEM.") or one longer than `size` ("The password
// is too long for the encrypted PEM file.") is stored in the context and -1 returned. Never
// throws.
int PemPasswordCallback(char* buffer, int size, int rwflag, void* context);

}  // namespace openssl
}  // namespace crypto
