// crypto::openssl::CPkcs12: the PKCS#12 container of one certificate and its private key. The
// certificate store builds one from the service's certificate and key; the backup-server
// connection reads one from DER bytes:
//
//   crypto::openssl::CPkcs12 bundle(cert, key);
//   const std::vector<unsigned char> der = bundle.ToDer();     // holds the key: store it 0600
//   auto again = crypto::openssl::CPkcs12::FromDer(der, "");   // "" = no password
//
// Containers made here carry no password and leave both bags unencrypted, as the store's
// format is; the DER bytes therefore hold the private key in the clear. Reading accepts
// containers protected with legacy algorithms (the "legacy" provider is loaded for it).
//
// Failures are CSslExc (OpenSSL's oldest queued error) or exc::runtime_exc_t. No lock: a
// container is not changed after construction.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <openssl/pkcs12.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/evp_key.h"

namespace crypto {
namespace openssl {

class CPkcs12 {
public:
    // A new container of `certificate` and `key` (either may be empty). CSslExc
    // "PKCS12_create failed".
    CPkcs12(const boost::shared_ptr<CX509>& certificate, const boost::shared_ptr<CEvpPrivateKey>& key);
    ~CPkcs12();
    CPkcs12(const CPkcs12&) = delete;
    CPkcs12& operator=(const CPkcs12&) = delete;

    boost::shared_ptr<CX509> GetCertificate() const { return certificate_; }
    boost::shared_ptr<CEvpPrivateKey> GetPrivateKey() const { return key_; }

    // The DER bytes of the container. CSslExc "i2d_PKCS12 failed"; every failure gets the
    // message line "Failed to convert Pkcs12 to der".
    std::vector<unsigned char> ToDer() const;

    // The container of a PKCS#12 file (an empty password: none). CSslExc "Unable to open
    // PKCS12 file <path>", "Unable to read PKCS12 file <path>", "Unable to parse PKCS12 file
    // <path>", "PKCS12_parse failed" (no key or no certificate in it).
    static boost::shared_ptr<CPkcs12> FromFile(const std::string& path, const std::string& password);
    // The container of DER bytes (an empty password: none). CSslExc "d2i_PKCS12 failed",
    // "PKCS12_parse failed"; exc::runtime_exc_t "No private key found", "No certificate found";
    // every failure gets the message line "Failed to parse Pkcs12 from der".
    static boost::shared_ptr<CPkcs12> FromDerBytes(const unsigned char* data, size_t length,
                                                   const std::string& password);
    // FromDerBytes over the vector.
    static boost::shared_ptr<CPkcs12> FromDer(const std::vector<unsigned char>& der,
                                              const std::string& password);

private:
    // Takes ownership of `pkcs12`.
    CPkcs12(PKCS12* pkcs12, boost::shared_ptr<CX509> certificate,
            boost::shared_ptr<CEvpPrivateKey> key) noexcept;
    // A container of parsed handles, all three owned from the call on (freed on failure).
    static boost::shared_ptr<CPkcs12> Assemble(PKCS12* pkcs12, X509* certificate, EVP_PKEY* key);

    PKCS12* pkcs12_ = nullptr;
    boost::shared_ptr<CX509> certificate_;
    boost::shared_ptr<CEvpPrivateKey> key_;
};

}  // namespace openssl
}  // namespace crypto
