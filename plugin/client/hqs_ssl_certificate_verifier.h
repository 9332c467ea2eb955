// plug_common::CHqsSslCertificateVerifier: the backup-server client's decision on the central
// server's TLS certificate, installed on the TLS context of every certificate connection:
//
//   auto verifier = boost::make_shared<plug_common::CHqsSslCertificateVerifier>(
//       client_certificate, ca_parameters);
//   context.SetVerifier(verifier);   // Verify runs once per handshake; a throw refuses it
//
// The server certificate's key must have signed this client's own certificate, always. A server
// certificate that is not self-signed (subject text equal to issuer text) must also pass the CA
// chain check of plug_common::CCertVerifier (NetLib/netlib/cert_verifier.h) against the CA
// locations loaded into the TLS context, with CRL checks as the parameters and the context's
// flags say; of its errors, 0, 2, 18, 19 and 20 (an issuer the context does not hold, a
// self-signed certificate in the chain) let the handshake go on after warnings. Log section
// "plugin_common". A verifier serves one connection's handshakes on their thread.
#pragma once

#include <openssl/x509_vfy.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/crypto/openssl/cert_verifier_store.h"
#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "NetLib/netlib/ca_verification_parameters.h"

namespace plug_common {

class CHqsSslCertificateVerifier : public crypto::openssl::SICertVerifyer {
public:
    // The verifier store starts empty (the CA check then makes its own).
    CHqsSslCertificateVerifier(boost::shared_ptr<crypto::openssl::CX509> clientCertificate,
                               boost::shared_ptr<CCAVerificationParameters> caVerificationParameters);
    ~CHqsSslCertificateVerifier() override;

    // Replaces the store handed to the CA check.
    void SetVerifierStore(const boost::shared_ptr<crypto::openssl::ICertVerifierStore>& store);

    // The trace "Validate HQS certificate." with the subjects and issuers of both certificates.
    // No certificate in the context: CSslExc "Failed to X509_STORE_CTX_get_current_cert". A
    // server key that did not sign the client certificate: its failure with the trace line
    // "CHqsSslCertificateVerifier: Failed to verify client certificate(<client SHA-1>) by server
    // certificate(<server SHA-1>).". A CA error outside the tolerated ones: the CSslVerifyExc of
    // the check. Every failure gets the trace line "CHqsSslCertificateVerifier: Failed to verify
    // hqs certificate.".
    void Verify(X509_STORE_CTX* context) override;

private:
    void VerifyByCa(X509_STORE_CTX* context);

    const boost::shared_ptr<crypto::openssl::CX509> clientCertificate_;
    boost::shared_ptr<crypto::openssl::ICertVerifierStore> store_;
    const boost::shared_ptr<CCAVerificationParameters> caVerificationParameters_;
};

}  // namespace plug_common
