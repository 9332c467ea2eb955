// netlib::ssl::ocsp::COcspResponseApplier: reads the statuses of a successful OCSP response,
// for one certificate or into the status cache:
//
//   netlib::ssl::ocsp::COcspResponseApplier applier(response);   // throws unless successful
//   applier.Verify(storeCtx);                                     // signed by a trusted responder
//   applier.ApplyToCache(cache);                                  // every known single response
//   applier.FindCertStatus(cert, issuer);                         // Good / Revoked / initial
//
// A single response counts only within its validity period (OCSP_check_validity with
// kOcspClockSkewSec of clock skew and thisUpdate at most kOcspMaxAgeSec old): one outside it
// reads as Unknown (warning "OCSP single response is outside its validity period. This update:
// [<s>], next update: [<s>]"), so a signed answer captured earlier cannot be replayed for long.
// Log lines go to the section "net". One thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include <openssl/x509_vfy.h>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "NetLib/netlib/ssl/certificate_status_cache.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_response.h"
#include "NetLib/netlib/ssl/revoke_status.h"

namespace netlib {
namespace ssl {
namespace ocsp {

constexpr long kOcspClockSkewSec = 300;
// The lifetime of a status in the revocation checks' cache.
constexpr long kOcspMaxAgeSec = 86400;

class COcspResponseApplier {
public:
    // Only a successful response: otherwise exc::runtime_exc_t "Bad ocsp response status:
    // <status>" with the trace line "Failed to create COcspResponseApplier.".
    explicit COcspResponseApplier(std::shared_ptr<COcspResponse> response);

    // The basic response verified against the context's chain and store. "OcspBasicResponse not
    // found." or the verification's failure, with the trace line "Failed to verify ocsp
    // response.".
    void Verify(X509_STORE_CTX* ctx) const;
    // Every single response with a known status into `cache`, under the response's own id; one
    // that fails is logged ("Failed to apply ocsp single response.") and the rest still go in.
    // "OcspBasicResponse not found." with the trace line "Failed to apply ocsp response to
    // cache.".
    void ApplyToCache(CCertificateStatusCache& cache) const;
    // The first known status for the certificate among the single responses, or the initial
    // record (also on any failure, logged "Failed to find certificate status in oscp
    // response"). Never throws.
    SCertificateStatus FindCertStatus(const crypto::openssl::CX509& cert,
                                      const crypto::openssl::CX509& issuer) const;

private:
    std::shared_ptr<COcspBasicResponse> RequireBasicResponse() const;

    std::shared_ptr<COcspResponse> response_;
};

// The status of a known single response into `cache` (Unknown: warning "Unknown ocsp certificate
// status on ocsp single response."). Never throws: a failure is the error "Failed to apply ocsp
// single response.".
void ApplySingleResp(const COcspSingleResp& single, CCertificateStatusCache& cache);
// SingleRespToStatus when the response's id, recomputed for the certificate with the response's
// hash, matches; else the initial record (also on failure, logged "Failed to find
// certificate(<subject>) status in Ocsp single response"). Never throws.
SCertificateStatus FindStatusInSingleResp(const COcspSingleResp& single, const crypto::openssl::CX509& cert,
                                          const crypto::openssl::CX509& issuer);
// Good or Revoked (with the reason text) from source Ocsp with the response's times; the
// initial record for status unknown or outside the validity period; exc::runtime_exc_t "Unknown
// ocsp resp revoked status (<n>)." otherwise; the trace line "Failed to convert Ocsp single resp
// to revoke status." on failure.
SCertificateStatus SingleRespToStatus(const COcspSingleResp& single);

}  // namespace ocsp
}  // namespace ssl
}  // namespace netlib
