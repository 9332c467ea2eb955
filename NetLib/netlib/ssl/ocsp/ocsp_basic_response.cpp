#include "NetLib/netlib/ssl/ocsp/ocsp_basic_response.h"

#include "CommonLib/crypto/openssl/ssl_exc.h"
#include "CommonLib/errors/rethrow.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_utils.h"

namespace netlib {
namespace ssl {
namespace ocsp {

std::string OcspReasonToText(const SOcspSingleStatus& status) {
    return OCSP_crl_reason_str(status.reason);
}

COcspBasicResponse::~COcspBasicResponse() {
    OCSP_BASICRESP_free(response_);
}

int COcspBasicResponse::GetCount() const {
    return OCSP_resp_count(response_);
}

std::shared_ptr<COcspSingleResp> COcspBasicResponse::GetSingle(int index) {
    return std::make_shared<COcspSingleResp>(shared_from_this(), OCSP_resp_get0(response_, index));
}

void COcspBasicResponse::Verify(X509_STORE_CTX* ctx) const {
    try {
        VerifyWith(X509_STORE_CTX_get0_chain(ctx), X509_STORE_CTX_get0_store(ctx));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to verify basic ocsp response.", e);
    }
}

void COcspBasicResponse::VerifyWith(STACK_OF(X509) * chain, X509_STORE* store) const {
    if (OCSP_basic_verify(response_, chain, store, 0) != 1) {
        throw crypto::openssl::CSslExc("Failed to verify ocsp basic response.");
    }
}

SOcspSingleStatus COcspSingleResp::GetStatus() const {
    SOcspSingleStatus result;
    int reason = 0;
    ASN1_GENERALIZEDTIME* revoked_at = nullptr;
    ASN1_GENERALIZEDTIME* this_update = nullptr;
    ASN1_GENERALIZEDTIME* next_update = nullptr;
    result.status = OCSP_single_get0_status(single_, &reason, &revoked_at, &this_update, &next_update);
    result.reason = reason;
    result.thisUpdate = Asn1TimeToUnixTime(this_update);
    result.nextUpdate = Asn1TimeToUnixTime(next_update);
    return result;
}

boost::shared_ptr<crypto::openssl::CCertId> COcspSingleResp::GetCertId() const {
    return crypto::openssl::CreateCertIdCopy(const_cast<OCSP_CERTID*>(OCSP_SINGLERESP_get0_id(single_)));
}

}  // namespace ocsp
}  // namespace ssl
}  // namespace netlib
