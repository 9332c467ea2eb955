// plug_common::CCertVerifier: the backup-server client's check of a peer's certificate chain
// against the trusted certificate authorities, inside a TLS handshake, with optional CRL checks.
// A TLS context calls it instead of OpenSSL's own chain check (crypto::openssl::SICertVerifyer):
//
//   plug_common::CCertVerifier verifier(parameters, "");   // no host name check
//   verifier.Verify(store_context);                        // returns, or throws CSslVerifyExc
//
// Beside OpenSSL's standard verification it adds:
// - an expected host name of the leaf (when not empty; a mismatch is OpenSSL's error 62);
// - a verify callback that accepts chain errors by the CRL check mode of the parameters: mode 3
//   every error ("All errors was ignored for cert: %1"), modes 1 and 2 "unable to get
//   certificate CRL" (error 3; "Download CRL errors was ignored for cert: %1"), mode 0 and
//   unknown modes none; error 3 of a self-issued certificate without CRL distribution points
//   is accepted silently in every mode;
// - a CRL lookup that downloads the CRLs of the certificate's distribution points over HTTP or
//   HTTPS (cpprestsdk, through the parameters' proxy when it has an endpoint); a point that
//   cannot be fetched is skipped with the warning "Failed to download crl. url: %1", one of
//   another scheme with "URI schema [%1] doesn't supported. CRL will be skipped";
// - a CRL check that refuses the leaf's CRL when its last update lies more than CRLLiveTimeHrs
//   hours back (error 12; 0 hours: no limit), then hands over to OpenSSL's standard CRL check.
// The lookup and the check take part only when the context's verification parameters carry
// X509_V_FLAG_CRL_CHECK, which whoever built the TLS context decides.
//
// The hooks work on a private verification context initialised from the caller's (its leaf,
// untrusted chain and verification parameters, its trusted store for issuers), so the caller's
// store, which concurrent handshakes share, is never changed; the result (error and depth) is
// copied back to the caller's context. A hook catches every exception, logs it and answers
// failure: nothing crosses OpenSSL. Log section "plugin_common".
//
// A verifier serves one verification: made on the caller's stack, Verify called once. Several
// verifiers may run at once on their own contexts; the CRL lookup blocks the handshake thread
// for its downloads, and nothing downloaded is kept.
#pragma once

#include <string>

#include <openssl/x509_vfy.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/cert_verifier_store.h"
#include "CommonLib/crypto/openssl/cert_verifyer.h"
#include "NetLib/netlib/ca_verification_parameters.h"

namespace plug_common {

class CCertVerifier : public crypto::openssl::SICertVerifyer {
public:
    // `parameters` are required and must outlive Verify; an empty `hostName` checks no host.
    CCertVerifier(boost::shared_ptr<CCAVerificationParameters> parameters, std::string hostName);
    ~CCertVerifier() override;

    // Replaces the certificate status store (an empty pointer drops it).
    void SetStore(const boost::shared_ptr<crypto::openssl::ICertVerifierStore>& store);
    void SetVerifierStore(const boost::shared_ptr<crypto::openssl::ICertVerifierStore>& store) {
        SetStore(store);
    }
    // The store, made empty first when none is set.
    boost::shared_ptr<crypto::openssl::ICertVerifierStore> GetStore();

    // The scope trace "Verifying certificate [%1], Check CRL: %2" (leaf subject, "true" /
    // "false"); with a host name the line "Set server hostname: %1.". CSslExc "Failed to get
    // certificate" without a leaf, "Failed to create ex_data index", "Failed to set ex_data on
    // X509 store context"; a refused chain throws CSslVerifyExc of the verification (error,
    // depth, subject of the failing certificate). Success ends the trace with "Verifying
    // certificate ok.".
    void Verify(X509_STORE_CTX* context) override;

    // A status known from an earlier step: 2 (revoked) logs the error "Certificate is known to
    // be revoked during previous step.", sets error 23 on the context and on its TLS connection
    // and throws CSslVerifyExc; 1 (good) logs "Certificate is known to be good during previous
    // step." and gives true; anything else gives false.
    bool ApplyKnownStatus(X509_STORE_CTX* context, int status);

    // The hooks, with OpenSSL's signatures; they find the parameters in the context's slot.
    static int VerifyCallback(int ok, X509_STORE_CTX* context);
    static int CheckCrlCallback(X509_STORE_CTX* context, X509_CRL* crl);
    // A new stack of the CRLs downloaded for the current certificate (owned by OpenSSL
    // afterwards), or null without distribution points or after a failure ("Failed to download
    // crl by http"). The issuer name is not used.
    static STACK_OF(X509_CRL) * LookupCrlsCallback(const X509_STORE_CTX* context, const X509_NAME* issuer);

    // The process's ex_data index of X509_STORE_CTX that holds the parameters, registered once.
    static int GetExDataIndex();
    // Stores a plain pointer to the parameters in that slot of `context`.
    void SetParametersOnContext(X509_STORE_CTX* context);

private:
    const std::string hostName_;
    boost::shared_ptr<crypto::openssl::ICertVerifierStore> store_;
    const boost::shared_ptr<CCAVerificationParameters> parameters_;
};

}  // namespace plug_common
