// crypto::openssl::CX509: the system's value type for one X.509 certificate. It owns an OpenSSL
// X509 object and answers what the rest of the system asks of a certificate: creation from a
// handle, DER or PEM, conversion back, names, serial, version, signature check, public key, CRL
// distribution points, OCSP addresses and thumbprints:
//
//   auto cert = crypto::openssl::CX509::CreateFromPem(pem);      // empty pointer for ""
//   cert->GetSha1Thumbprint();     // "3F0A...": 40 upper-case hex digits, no separators
//   cert->GetSubjectName();        // "/C=DE/O=Kavor/CN=host"
//
// The SHA-1 thumbprint is the fingerprint by which the whole system stores, compares and
// recognises certificates; its text form is fixed.
//
// Failures are crypto::openssl::CSslExc (OpenSSL's oldest queued error) or exc::runtime_exc_t,
// each with the operation's own line added (texts at the declarations). A holder may be
// empty: only ToPem and ToDer accept that, every other query requires a certificate. Copies
// are deep (X509_dup). No lock: a certificate is never changed after creation, so shared
// pointers to it may be read from several threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/crl_distribution_point.h"

namespace crypto {
namespace openssl {

class CEvpPublicKey;

class CX509 {
public:
    // An empty holder.
    CX509();
    // Takes ownership of `x509` (may be null).
    explicit CX509(X509* x509);
    // Deep copies; CSslExc "Failed to duplicate certificate." when X509_dup fails.
    CX509(const CX509& other);
    CX509& operator=(const CX509& other);
    ~CX509();

    // Takes ownership of `x509`; it is freed also when making the holder fails.
    static boost::shared_ptr<CX509> Attach(X509* x509);
    // A holder of a copy of the borrowed `x509`.
    static boost::shared_ptr<CX509> CreateFromX509(X509* x509);
    // The first DER structure of `der` (trailing bytes ignored). CSslExc "d2i_X509 failed",
    // with the message line "Failed to convert DER to X509 certificate.".
    static boost::shared_ptr<CX509> CreateFromDer(const std::vector<unsigned char>& der);
    // The first "CERTIFICATE" PEM block of the text; an empty pointer for the empty text.
    // Failures ("Failed to allocate BIO buffer.", "Reading PEM failed.", the narrowing error)
    // get the message line "Failed to convert PEM string to X509 certificate.".
    static boost::shared_ptr<CX509> CreateFromPem(const std::string& pem);
    // X509_dup of `x509`; the copy belongs to the caller. CSslExc "Failed to duplicate
    // certificate.".
    static X509* DuplicateX509(X509* x509);

    // The handle, still owned by the holder (null for an empty holder).
    X509* GetX509() const { return x509_.get(); }

    // DER bytes. An empty holder: "CX509 not contain raw certificate"; CSslExc "i2d_X509
    // failed"; either with the message line "Failed to convert X509 certificate to DER format".
    std::vector<unsigned char> ToDer() const;
    // PEM text; "" for an empty holder. Failures ("Failed to allocate BIO buffer.", "Failed to
    // write X509 into BIO buffer.") get the message line "Failed to convert X509 certificate to
    // PEM string.".
    std::string ToPem() const;

    // OpenSSL's one-line form of the names ("/" before each attribute). CSslExc "Failed to
    // X509_get_subject_name" / "Failed to X509_get_issuer_name" / "Failed to X509_NAME_oneline".
    std::string GetSubjectName() const;
    std::string GetIssuerName() const;
    // Upper-case hexadecimal without leading zeros ("0" for zero, "-" before a negative serial).
    std::string GetSerialNumber() const;
    // The raw version field: 0 for version 1, 2 for version 3.
    int64_t GetVersion() const;
    // Subject and issuer name texts equal byte for byte (whoever made the signature).
    bool IsSelfIssued() const;
    // X509_verify with `key`; CSslExc "Failed to verify signature for certificate [<subject>]"
    // with the trace line "CX509: Failed to get public key.".
    void VerifySignature(const boost::shared_ptr<CEvpPublicKey>& key) const;
    // The certificate's public key in its own holder. CSslExc "Failed to get public key from
    // certificate" with the trace line "CX509: Failed to get public key.".
    boost::shared_ptr<CEvpPublicKey> GetPublicKey() const;
    // The CRL distribution points in extension order; empty without the extension. Only URI
    // names are understood ("Unsupported general name type: <n>" otherwise); a point that
    // carries only a CRL issuer has no names. Failures get the trace line "Failed to find crl
    // distribution points in cert: <subject> ".
    std::vector<SCrlDistributionPoint> GetCrlDistributionPoints() const;
    // The OCSP responder URIs of the Authority Information Access extension; empty without it.
    std::vector<std::string> GetOcspUrls() const;

    // The digest of the DER encoding as upper-case hex, two digits per byte, no separators.
    // CSslExc "X509_digest failed" when OpenSSL cannot compute it.
    std::string GetThumbprint(const EVP_MD* digest) const;
    // 40 characters.
    std::string GetSha1Thumbprint() const;
    // 64 characters.
    std::string GetSha256Thumbprint() const;

private:
    explicit CX509(boost::shared_ptr<X509> x509);
    // The handle; an empty holder raises "CX509 not contain raw certificate".
    X509* Required() const;

    boost::shared_ptr<X509> x509_;
};

// OpenSSL's one-line text of a name ("/" before each attribute). CSslExc "Failed to
// X509_NAME_oneline".
std::string X509NameToString(const X509_NAME* name);

}  // namespace openssl
}  // namespace crypto
