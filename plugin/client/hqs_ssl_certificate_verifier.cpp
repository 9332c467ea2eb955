#include "plugin/client/hqs_ssl_certificate_verifier.h"

#include <exception>
#include <utility>
#include <vector>

#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/crypto/openssl/ssl_verify_exc.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/string_ops.h"
#include "NetLib/netlib/cert_verifier.h"
#include "NetLib/netlib/plugin_common_section.h"

namespace plug_common {

namespace {

const char kVerifierName[] = "CHqsSslCertificateVerifier";

}  // namespace

CHqsSslCertificateVerifier::CHqsSslCertificateVerifier(
    boost::shared_ptr<crypto::openssl::CX509> clientCertificate,
    boost::shared_ptr<CCAVerificationParameters> caVerificationParameters)
    : clientCertificate_(std::move(clientCertificate)),
      caVerificationParameters_(std::move(caVerificationParameters)) {}

CHqsSslCertificateVerifier::~CHqsSslCertificateVerifier() = default;

void CHqsSslCertificateVerifier::SetVerifierStore(
    const boost::shared_ptr<crypto::openssl::ICertVerifierStore>& store) {
    store_ = store;
}

void CHqsSslCertificateVerifier::Verify(X509_STORE_CTX* context) {
    logging::log_section_t& section = plugin_common_section();
    logging::trace_t trace(section, "Validate HQS certificate.");
    try {
        X509* leaf = X509_STORE_CTX_get0_cert(context);
        if (leaf == nullptr) {
            throw crypto::openssl::CSslExc("Failed to X509_STORE_CTX_get_current_cert");
        }
        const auto server = crypto::openssl::CX509::CreateFromX509(leaf);
        const std::string subject = server->GetSubjectName();
        const std::string issuer = server->GetIssuerName();
        const bool selfSigned = subject == issuer;
        section.message("HQS certificate subject: %1.", subject);
        section.message("HQS certificate issuer : %1.", issuer);
        section.message("HQS certificate is self signed: %1.", util::bool_to_string(selfSigned));
        section.message("Client certificate subject: %1.", clientCertificate_->GetSubjectName());
        section.message("Client certificate issuer : %1.", clientCertificate_->GetIssuerName());
        try {
            clientCertificate_->VerifySignature(server->GetPublicKey());
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("%1: Failed to verify client certificate(%2) by server certificate(%3).",
                                    kVerifierName, clientCertificate_->GetSha1Thumbprint(),
                                    server->GetSha1Thumbprint(), e);
        }
        section.message("Signature check passed.");
        if (!selfSigned) {
            VerifyByCa(context);
        }
        trace.ok();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to verify hqs certificate.", kVerifierName, e);
    }
}

void CHqsSslCertificateVerifier::VerifyByCa(X509_STORE_CTX* context) {
    CCertVerifier verifier(caVerificationParameters_, "");
    verifier.SetVerifierStore(store_);
    try {
        verifier.Verify(context);
    } catch (const crypto::openssl::CSslVerifyExc& e) {
        logging::log_section_t& section = plugin_common_section();
        section.warning_with_exception("Failed to verify by CA", e);
        if (!e.GetSubject().empty()) {
            section.warning("Error occurred at cert: %1", e.GetSubject());
            section.warning("Error depth: %1", e.GetDepth());
            section.warning("Openssl error num: %1", e.GetError());
            section.warning("Openssl error desc: %1", crypto::openssl::VerifyErrorToText(e.GetError()));
        }
        // An issuer the context does not hold or a self-signed certificate in the chain: the
        // signature check above has already tied the server to this client.
        static const std::vector<int> tolerated =
            crypto::openssl::MakeToleratedVerifyErrors(crypto::openssl::SVerifyErrorTolerance());
        if (crypto::openssl::IsVerifyErrorNotTolerated(tolerated, e)) {
            throw;
        }
    }
}

}  // namespace plug_common
