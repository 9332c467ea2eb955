// netlib::ssl::ocsp::COcspBasicResponse and COcspSingleResp: holders of an OCSP basic response
// and of its single responses, as the OCSP layer reads them:
//
//   auto basic = response->GetBasicResponse();             // ocsp_response.h
//   for (int i = 0; i < basic->GetCount(); ++i) basic->GetSingle(i)->GetStatus();
//   basic->Verify(storeCtx);                               // signed by a trusted responder
//
// A single response holds its basic response, so the basic response lives as long as any of
// its single responses. One thread at a time uses a holder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <openssl/ocsp.h>
#include <openssl/x509_vfy.h>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/cert_id.h"

namespace netlib {
namespace ssl {
namespace ocsp {

// What one single response says: the certificate status (V_OCSP_CERTSTATUS_GOOD 0, REVOKED 1,
// UNKNOWN 2), the revocation reason (0 unless revoked; -1 for a revoked status without reason)
// and the update times in seconds since 1970 (a missing time reads as now).
struct SOcspSingleStatus {
    int32_t status = V_OCSP_CERTSTATUS_UNKNOWN;
    int32_t reason = 0;
    int64_t thisUpdate = 0;
    int64_t nextUpdate = 0;
};

// OCSP_crl_reason_str of the reason code ("keyCompromise", ...; "(UNKNOWN)" outside its table).
std::string OcspReasonToText(const SOcspSingleStatus& status);

class COcspSingleResp;

class COcspBasicResponse : public std::enable_shared_from_this<COcspBasicResponse> {
public:
    // Takes ownership of `response`.
    explicit COcspBasicResponse(OCSP_BASICRESP* response) : response_(response) {}
    ~COcspBasicResponse();
    COcspBasicResponse(const COcspBasicResponse&) = delete;
    COcspBasicResponse& operator=(const COcspBasicResponse&) = delete;

    OCSP_BASICRESP* Get() const { return response_; }
    int GetCount() const;
    // The single response at `index` (0 to GetCount() - 1); the holder must be shared.
    std::shared_ptr<COcspSingleResp> GetSingle(int index);
    // OCSP_basic_verify with the context's chain as untrusted certificates and its store as
    // trust store, flags 0. CSslExc "Failed to verify ocsp basic response." with the trace line
    // "Failed to verify basic ocsp response.".
    void Verify(X509_STORE_CTX* ctx) const;
    // The same with a given chain and store; the CSslExc without trace line.
    void VerifyWith(STACK_OF(X509) * chain, X509_STORE* store) const;

private:
    OCSP_BASICRESP* response_;
};

class COcspSingleResp {
public:
    COcspSingleResp(std::shared_ptr<COcspBasicResponse> owner, OCSP_SINGLERESP* single)
        : owner_(std::move(owner)), single_(single) {}

    OCSP_SINGLERESP* Get() const { return single_; }
    SOcspSingleStatus GetStatus() const;
    // A copy of the response's own certificate id (whatever hash the responder chose).
    boost::shared_ptr<crypto::openssl::CCertId> GetCertId() const;

private:
    std::shared_ptr<COcspBasicResponse> owner_;
    OCSP_SINGLERESP* single_;  // borrowed from owner_
};

}  // namespace ocsp
}  // namespace ssl
}  // namespace netlib
