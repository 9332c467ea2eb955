/*
 * Passes certificate queries and reloads through to the shared store and builds the TLS context
 * for a session from what the store holds at that moment. No certificate is cached here, so a
 * context made after a reload uses the new pair. The reload, check and context operations add a
 * trace line to a failure, while the two certificate getters let it pass unchanged.
 */
#include "service/certs/mtl_cert_storage.h"

#include "CommonLib/crypto/openssl/ssl_context.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

namespace mtl {
namespace server {

CMtlCertStorage::CMtlCertStorage(boost::shared_ptr<ICertStorage> storage,
                                 boost::shared_ptr<crypto::openssl::SICertVerifyer> verifier)
    : storage_(std::move(storage)), verifier_(std::move(verifier)) {}

bool CMtlCertStorage::ReloadServerCertificate() {
    try {
        return storage_->ReloadServerCertificate();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to reload the server certificate", e);
    }
}

bool CMtlCertStorage::HasServerCertificate() {
    try {
        return storage_->HasServerCertificate();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to check if server certificate exists", e);
    }
}

void CMtlCertStorage::ReloadClientCertificates() {
    try {
        storage_->ReloadClientCertificates();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to reload clients certs", e);
    }
}

boost::shared_ptr<crypto::openssl::CSslContext> CMtlCertStorage::CreateSslContext(bool verify_client) {
    try {
        auto context = crypto::openssl::MakeSslContext();
        // OpenSSL needs a session id context to resume sessions once peer verification is on;
        // without it a resumption attempt fails the handshake.
        context->SetSessionIdContext();
        if (verify_client) {
            // SSL_VERIFY_PEER alone would still let a client without a certificate finish the
            // handshake; the second flag refuses it.
            context->SetVerifyMode(crypto::openssl::CSslContext::CombineVerifyFlags(
                SSL_VERIFY_PEER, SSL_VERIFY_FAIL_IF_NO_PEER_CERT));
            context->SetVerifier(verifier_);
        }
        const auto certificate = storage_->GetServerCertificate();
        const auto key = storage_->GetServerPrivateKey();
        // HasServerCertificate is also true for a pair that is only buffered in FIPS mode, so both
        // pointers are tested here.
        if (!certificate || !key) {
            throw exc::runtime_exc_t("Server certificate or private key is not loaded.");
        }
        context->UseCertificate(certificate->GetX509());
        context->UsePrivateKey(key->GetKey());
        return context;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed create SSl context", e);
    }
}

boost::shared_ptr<crypto::openssl::CX509> CMtlCertStorage::GetClientCertificate(
    const std::string& fingerprint) {
    return storage_->GetClientCertificate(fingerprint);
}

boost::shared_ptr<crypto::openssl::CX509> CMtlCertStorage::GetServerCertificate() {
    return storage_->GetServerCertificate();
}

}  // namespace server
}  // namespace mtl
