#include "plugin/client/cert_collector_callback.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/errors/exc_operations.h"
#include "NetLib/netlib/cert_verifier.h"

namespace plug_common {

CCertCollectorCallback::CCertCollectorCallback(std::string hostName, const CHqsServer::Parameters& parameters,
                                               boost::shared_ptr<IHqsFingerprintValidator> validator)
    : hostName_(std::move(hostName)), parameters_(parameters), validator_(std::move(validator)) {}

CCertCollectorCallback::~CCertCollectorCallback() = default;

void CCertCollectorCallback::Verify(X509_STORE_CTX* context) {
    const auto certificate = crypto::openssl::CX509::CreateFromX509(X509_STORE_CTX_get0_cert(context));
    auto chainError = boost::make_shared<crypto::openssl::CSslVerifyExc>();
    bool chainFailed = false;
    try {
        CCertVerifier(parameters_.caVerification, hostName_).Verify(context);
    } catch (const crypto::openssl::CSslVerifyExc& e) {
        // The handshake goes on; the connection decides once it is done.
        X509_STORE_CTX_set_error(context, X509_V_OK);
        *chainError = e;
        chainFailed = true;
    }
    boost::shared_ptr<exc::exc_base_t> fingerprintError;
    bool trusted = true;
    if (chainFailed) {
        // Only a missing issuer or a self-signed server may be pinned by its fingerprint;
        // an unknown local issuer, an expired certificate or another host name may not.
        static const std::vector<int> tolerated =
            crypto::openssl::MakeToleratedVerifyErrors({true, false, false});
        trusted = false;
        if (crypto::openssl::IsVerifyErrorTolerated(tolerated, *chainError)) {
            try {
                validator_->Validate(certificate);
                trusted = true;
            } catch (const std::exception& e) {
                fingerprintError = exc::clone_exception(e);
            }
        }
    }
    result_ = CCertificateVerificationInfo(certificate, chainError, fingerprintError, trusted);
}

}  // namespace plug_common
