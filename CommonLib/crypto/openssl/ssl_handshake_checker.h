// crypto::openssl::CSslHandshakeChecker: the probable cause of a failed TLS handshake, derived
// from what its collector gathered (ssl_info_collector.h). A fixed series of checks runs over
// a copy of the collected data; the first that fails names the cause:
//
//   collector.CollectAfter();
//   CSslHandshakeChecker checker(&collector);
//   const std::string cause = checker.GetFailureReason();   // "Unexpected error" when all pass
//
// The checks, in order: versions differ ("Incompatible SSL version: available - %1, negotiated
// - %2"); the local and the peer certificate within their validity (and self-issued, and each
// signed by the other side's key, when those options are on); a verify error without peer
// certificate ("Verification failed with the following error: %1"); shared ciphers none of
// which is supported ("No supported shared ciphers"); a fatal alert ("Invalid handshake
// prarameters"); a last event that is a handshake message other than finished ("Interrupted by
// peer"). Used on the handshake's thread; no lock. The collector is not owned.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

namespace crypto {
namespace openssl {

class CSslInfoCollector;
class CX509;
class CEvpPublicKey;

class CSslHandshakeChecker {
public:
    // Both options off.
    explicit CSslHandshakeChecker(const CSslInfoCollector* collector);

    // Each certificate must verify under the other side's public key.
    void SetVerifySignatures() { verifySignatures_ = true; }
    // Both certificates must be self-issued.
    void SetRequireSelfSigned() { requireSelfSigned_ = true; }

    // Throws the first failing check's exc::runtime_exc_t (or a certificate reading error);
    // returns when all pass.
    void Check() const;
    // what() of Check's exception, or "Unexpected error".
    std::string GetFailureReason() const;

private:
    const CSslInfoCollector* collector_;
    bool verifySignatures_ = false;
    bool requireSelfSigned_ = false;
};

// The certificate's validity period against the current time: "Invalid certificate data" for a
// null certificate, "Certificate is not valid yet. Please check local time", "Certificate
// expired. Please check local time" (and the OpenSSL lookups' own texts); each with the
// message line "<name> is not valid".
void CheckCertificateTime(const std::string& name, const boost::shared_ptr<CX509>& certificate);
// The certificate's signature under `key`: "Parameters cannot be null" for a null argument,
// CX509::VerifySignature's error otherwise; each with the message line "<name> verification
// failed".
void VerifyCertificateSignature(const std::string& name, const boost::shared_ptr<CX509>& certificate,
                                const boost::shared_ptr<CEvpPublicKey>& key);

}  // namespace openssl
}  // namespace crypto
