// netlib::ssl::CRevocationChecker: decides whether the chain a TLS server presented has been
// revoked, from inside the verify callback of the handshake, on the store context OpenSSL
// passed to it (the caller's context):
//
//   netlib::ssl::CRevocationChecker checker(params);        // one checker per call
//   const SCertificateStatus status = checker.Check(storeCtx);
//   if (status.status != netlib::ssl::kRevokeStatusGood) reject();
//
// It runs OpenSSL's revocation pass alone over a private store context initialised from the
// caller's one, with hooks on the caller's store that answer each certificate from the status
// cache, then a direct OCSP request, then its CRLs (each when enabled); signatures and validity
// periods of the chain are not checked again. The hooks stay on that store afterwards; a
// context initialised later from it without a checker makes them fail ("No Extended data found
// in X509_STORE_CTX"), logged, never thrown into OpenSSL. Log lines go to the section "net".
// A checker serves one thread and one call; the process-wide cache and ex_data index are
// created once under their own mutexes, so checks may run on several threads at once.
#pragma once

#include <memory>
#include <string>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "NetLib/netlib/ssl/cert_verification_params.h"
#include "NetLib/netlib/ssl/certificate_status_cache.h"
#include "NetLib/netlib/ssl/revoke_status.h"

namespace netlib {
namespace ssl {

class CRevocationChecker {
public:
    // Copies the settings and creates the private context (CSslExc "X509_STORE_CTX_new").
    explicit CRevocationChecker(const SCertVerificationParams& params);
    ~CRevocationChecker();
    CRevocationChecker(const CRevocationChecker&) = delete;
    CRevocationChecker& operator=(const CRevocationChecker&) = delete;

    // Good (source Unknown, both times 0) when the pass succeeds; after a failure of the pass,
    // the last decision (Revoked with its source, or the initial record for a missing CRL);
    // a failure before any certificate was looked up passes to the caller, with the trace line
    // "Failed to run CRevocationChecker.".
    SCertificateStatus Check(X509_STORE_CTX* ctx);
    // The whole check; throws on any failure (crypto::openssl::CSslVerifyExc for a failed pass).
    void Run(X509_STORE_CTX* ctx);

    // The hooks on the caller's store and the private context's verify callback: each finds its
    // checker in the context's ex_data, catches everything, logs it as an error ("Failed to call
    // LookupCrls", ...) and then answers no CRLs or 0.
    static STACK_OF(X509_CRL) * LookupCrlsCallback(const X509_STORE_CTX* ctx, const X509_NAME* name);
    static int CheckCrlCallback(X509_STORE_CTX* ctx, X509_CRL* crl);
    static int CertCrlCallback(X509_STORE_CTX* ctx, X509_CRL* crl, X509* x);
    static int VerifyCallback(int ok, X509_STORE_CTX* ctx);

    // The members that Run and the hooks use.
    void Prepare(X509_STORE_CTX* ctx);
    void ProcessOcspStapling(X509_STORE_CTX* ctx);
    bool IsGoodInCache();
    STACK_OF(X509_CRL) * LookupCrls(X509_STORE_CTX* ctx);
    bool CheckViaCacheOrOcsp(X509* cert);
    SCertificateStatus CheckViaCache(X509* cert, X509* issuer);
    bool IsCrlLiveTimeExpired(int64_t time);
    SCertificateStatus CheckViaOcspDirect(X509* cert, X509* issuer);
    STACK_OF(X509_CRL) * DownloadCrls(X509* cert);
    int VerifyCrlInternal(X509_STORE_CTX* ctx, X509_CRL* crl);
    int CertCrlInternal(X509_STORE_CTX* ctx, X509_CRL* crl, X509* x);
    int VerifyCbInternal(int ok, X509_STORE_CTX* ctx);
    void SetResult(const SCertificateStatus& status, int error, const std::string& source);
    void ResetResult();

private:
    using check_crl_fn_t = int (*)(X509_STORE_CTX*, X509_CRL*);
    using cert_crl_fn_t = int (*)(X509_STORE_CTX*, X509_CRL*, X509*);

    SCertVerificationParams params_;
    X509_STORE_CTX* ctx_;  // the private context, owned
    check_crl_fn_t checkCrl_ = nullptr;
    cert_crl_fn_t certCrl_ = nullptr;
    X509* currentCert_ = nullptr;  // borrowed from the private context's chain
    SCertificateStatus lastResult_;
    int lastError_ = 0;
};

// The ex_data index under which a private context carries its checker; allocated once per
// process. exc::runtime_exc_t "Failed to call X509_STORE_CTX_get_ex_new_index" when OpenSSL
// gives none.
int GetCheckerExDataIndex();
// A new reference to the process-wide status cache, made on first use; it lives until the
// process ends.
std::shared_ptr<CCertificateStatusCache> GetCertificateStatusCache();
// The context's current issuer, or else the chain certificate above its error depth (the top
// certificate counts as its own issuer); borrowed. Null without a chain.
X509* GetCurrentIssuer(X509_STORE_CTX* ctx);

}  // namespace ssl
}  // namespace netlib
