/*
 * Works out why a handshake failed by running an ordered list of tests over the collected data and
 * throwing at the first that does not hold. Check takes one snapshot from the collector and passes
 * the certificates to the two free functions, which prefix their errors with the certificate's
 * name. GetFailureReason runs the same tests and returns the exception's text. The order matters,
 * because an earlier finding hides the later ones.
 */
#include "CommonLib/crypto/openssl/ssl_handshake_checker.h"

#include <ctime>
#include <memory>

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/evp_key.h"
#include "CommonLib/crypto/openssl/ssl_info_collector.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

namespace crypto {
namespace openssl {

CSslHandshakeChecker::CSslHandshakeChecker(const CSslInfoCollector* collector) : collector_(collector) {}

void CSslHandshakeChecker::Check() const {
    const SSslInfo info = collector_ != nullptr ? collector_->GetInfo() : SSslInfo();
    // A plain text comparison: "TLSv1.3" against "TLSv1.2" ends the check here, before a
    // certificate is parsed.
    if (info.highestAvailableVersion != info.negotiatedVersion) {
        throw exc::runtime_exc_t("Incompatible SSL version: available - %1, negotiated - %2",
                                 info.highestAvailableVersion, info.negotiatedVersion);
    }
    boost::shared_ptr<CX509> local;
    if (!info.localCertificate.empty()) {
        local = CX509::CreateFromPem(info.localCertificate);
        CheckCertificateTime("Local certificate", local);
        if (requireSelfSigned_ && !local->IsSelfIssued()) {
            throw exc::runtime_exc_t("Local certificate is not self-signed");
        }
    }
    if (!info.peerCertificate.empty()) {
        const auto peer = CX509::CreateFromPem(info.peerCertificate);
        CheckCertificateTime("Peer certificate", peer);
        if (requireSelfSigned_ && !peer->IsSelfIssued()) {
            throw exc::runtime_exc_t("Peer certificate is not self-signed");
        }
        // This needs a peer certificate. Without a local one the first call gets a null
        // certificate, so the cause reads as a failed verification of the local certificate.
        if (verifySignatures_) {
            VerifyCertificateSignature("Local certificate", local, peer->GetPublicKey());
            VerifyCertificateSignature("Peer certificate", peer,
                                       local ? local->GetPublicKey() : boost::shared_ptr<CEvpPublicKey>());
        }
    } else if (!info.verifyError.empty()) {
        throw exc::runtime_exc_t("Verification failed with the following error: %1", info.verifyError);
    }
    if (!info.sharedCiphers.empty() && info.supportedSharedCiphers.empty()) {
        throw exc::runtime_exc_t("No supported shared ciphers");
    }
    // Looks at the whole recorded list, so a fatal alert counts even when other events follow it.
    for (const SSslEvent& event : info.events) {
        if (event.level == 2) {
            throw exc::runtime_exc_t("Invalid handshake prarameters");
        }
    }
    // Testing for an empty list first keeps back() valid. With kind 1 a last code of 1 (client
    // hello) throws, 20 (finished) passes, and a last event of another kind is not judged here.
    if (!info.events.empty() && info.events.back().kind == 1 && info.events.back().code != 20) {
        throw exc::runtime_exc_t("Interrupted by peer");
    }
}

std::string CSslHandshakeChecker::GetFailureReason() const {
    try {
        Check();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "Unexpected error";
}

void CheckCertificateTime(const std::string& name, const boost::shared_ptr<CX509>& certificate) {
    try {
        if (!certificate || certificate->GetX509() == nullptr) {
            throw exc::runtime_exc_t("Invalid certificate data");
        }
        // The pointer belongs to the certificate: it is not freed here and stays valid only as
        // long as the certificate does.
        const ASN1_TIME* not_before = X509_get0_notBefore(certificate->GetX509());
        if (not_before == nullptr) {
            throw exc::runtime_exc_t("Failed to get not before date from certificate");
        }
        // A null first argument makes OpenSSL allocate a new time object, so the smart pointer
        // must free it, also when one of the checks below throws.
        std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> now(
            ASN1_TIME_adj(nullptr, std::time(nullptr), 0, 0), &ASN1_TIME_free);
        if (!now) {
            throw exc::runtime_exc_t("Failed to create local time object for certificate check");
        }
        const ASN1_TIME* not_after = X509_get0_notAfter(certificate->GetX509());
        if (not_after == nullptr) {
            throw exc::runtime_exc_t("Failed to get not after date from certificate");
        }
        // Both bounds are inclusive: a certificate ending at 12:00:00 still passes at 12:00:00 and
        // fails one second later.
        if (ASN1_TIME_compare(now.get(), not_before) < 0) {
            throw exc::runtime_exc_t("Certificate is not valid yet. Please check local time");
        }
        if (ASN1_TIME_compare(now.get(), not_after) > 0) {
            throw exc::runtime_exc_t("Certificate expired. Please check local time");
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("%1 is not valid", name, e);
    }
}

void VerifyCertificateSignature(const std::string& name, const boost::shared_ptr<CX509>& certificate,
                                const boost::shared_ptr<CEvpPublicKey>& key) {
    try {
        if (!certificate || !key) {
            throw exc::runtime_exc_t("Parameters cannot be null");
        }
        certificate->VerifySignature(key);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("%1 verification failed", name, e);
    }
}

}  // namespace openssl
}  // namespace crypto
