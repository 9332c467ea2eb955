// plug_common::CCertCollectorCallback: the verifier of the identity-service connection's TLS
// context. It checks the backup server's chain (CA, CRL mode and host name, CCertVerifier),
// lets the fingerprint validator rescue a chain that fails only for a missing issuer or a
// self-signed certificate (codes 2, 19, 18), records the certificate, the errors and the
// verdict, and lets the handshake finish whatever the verdict, so that the connection can
// report exactly why it refuses the server:
//
//   auto collector = boost::make_shared<plug_common::CCertCollectorCallback>(host, parameters, validator);
//   context.SetVerifier(collector);
//   auto link = context.Connect(transport, false, true);
//   if (!collector->GetVerificationInfo().IsTrusted()) ...   // nothing sent yet
//
// Errors other than the chain's own (CSslVerifyExc) leave Verify and fail the handshake. One
// handshake at a time per collector.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "plugin/client/certificate_verification_info.h"
#include "plugin/config/fingerprint_validator.h"
#include "plugin/config/hqs_server.h"

namespace plug_common {

class CCertCollectorCallback : public crypto::openssl::SICertVerifyer {
public:
    // `hostName`: the certificate host name expected of the server; `parameters` must hold a
    // caVerification record.
    CCertCollectorCallback(std::string hostName, const CHqsServer::Parameters& parameters,
                           boost::shared_ptr<IHqsFingerprintValidator> validator);
    ~CCertCollectorCallback() override;

    void Verify(X509_STORE_CTX* context) override;
    // Empty and not trusted until a verification ran.
    const CCertificateVerificationInfo& GetVerificationInfo() const { return result_; }

private:
    const std::string hostName_;
    const CHqsServer::Parameters parameters_;
    const boost::shared_ptr<IHqsFingerprintValidator> validator_;
    CCertificateVerificationInfo result_;
};

}  // namespace plug_common
