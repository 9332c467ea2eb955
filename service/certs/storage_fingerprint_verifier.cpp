/*
 * Accepts a TLS client when the SHA-1 fingerprint of its presented certificate is in the store's
 * client table. Returning normally means accepted and an exception means refused. An unknown
 * fingerprint gets one forced reload of the table before the final answer.
 */
#include "service/certs/storage_fingerprint_verifier.h"

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"

CStorageFingerprintVerifier::CStorageFingerprintVerifier(boost::shared_ptr<ICertStorage> storage)
    : storage_(std::move(storage)) {}

void CStorageFingerprintVerifier::Verify(X509_STORE_CTX* context) {
    X509* presented = ::X509_STORE_CTX_get0_cert(context);
    if (presented == nullptr) {
        throw exc::runtime_exc_t("CStorageFingerprintVerifier: the client presented no certificate.");
    }
    const std::string fingerprint = crypto::openssl::CX509::CreateFromX509(presented)->GetSha1Thumbprint();
    if (storage_->HasClientCertificate(fingerprint)) {
        return;
    }
    try {
        storage_->ReloadClientCertificates();
    } catch (const std::exception& e) {
        // One unreadable entry fails the whole reload although the valid certificates beside it
        // become trusted. The table is therefore asked again, and the error is rethrown only if
        // this client is still unknown.
        if (!storage_->HasClientCertificate(fingerprint)) {
            throw;
        }
        logging::general_section().error_with_exception(
            "CStorageFingerprintVerifier: the reload of the trusted storage failed", e);
        return;
    }
    if (storage_->HasClientCertificate(fingerprint)) {
        return;
    }
    throw exc::runtime_exc_t(
        "CStorageFingerprintVerifier: failed to verify fingerprint %1. Fingerprint is not present in trusted "
        "storage.",
        fingerprint);
}
