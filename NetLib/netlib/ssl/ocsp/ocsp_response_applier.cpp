/*
 * Turns the single responses of a successful OCSP response into revocation statuses.
 * FindCertStatus looks for one certificate through FindStatusInSingleResp, and ApplyToCache stores
 * entries through ApplySingleResp; both end in SingleRespToStatus, which maps the status and
 * checks the validity period. Verify is a separate step that the two readers neither call nor
 * check for, so the caller decides on it and its order.
 */
#include "NetLib/netlib/ssl/ocsp/ocsp_response_applier.h"

#include <openssl/err.h>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_utils.h"
#include "network/net_section.h"

namespace netlib {
namespace ssl {
namespace ocsp {

// `response` must not be null, as it is dereferenced at once. COcspDirectRequester::RequestOcsp
// can return an empty pointer, so test its result first.
COcspResponseApplier::COcspResponseApplier(std::shared_ptr<COcspResponse> response)
    : response_(std::move(response)) {
    try {
        if (response_->GetStatus() != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
            throw exc::runtime_exc_t("Bad ocsp response status: %1", response_->GetStatus());
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to create COcspResponseApplier.", e);
    }
}

std::shared_ptr<COcspBasicResponse> COcspResponseApplier::RequireBasicResponse() const {
    auto basic = response_->GetBasicResponse();
    if (!basic) {
        throw exc::runtime_exc_t("OcspBasicResponse not found.");
    }
    return basic;
}

void COcspResponseApplier::Verify(X509_STORE_CTX* ctx) const {
    try {
        RequireBasicResponse()->Verify(ctx);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to verify ocsp response.", e);
    }
}

void COcspResponseApplier::ApplyToCache(CCertificateStatusCache& cache) const {
    try {
        const auto basic = RequireBasicResponse();
        for (int i = 0; i < basic->GetCount(); ++i) {
            ApplySingleResp(*basic->GetSingle(i), cache);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to apply ocsp response to cache.", e);
    }
}

SCertificateStatus COcspResponseApplier::FindCertStatus(const crypto::openssl::CX509& cert,
                                                        const crypto::openssl::CX509& issuer) const {
    try {
        const auto basic = RequireBasicResponse();
        for (int i = 0; i < basic->GetCount(); ++i) {
            const SCertificateStatus status = FindStatusInSingleResp(*basic->GetSingle(i), cert, issuer);
            // An entry for another certificate, or one outside its validity period, also reads as
            // unknown and is skipped. With an expired entry first and a current Good one second,
            // the result is Good.
            if (status.status != kRevokeStatusUnknown) {
                return status;
            }
        }
        return SCertificateStatus();
    } catch (const std::exception& e) {
        io::net::net_section().error_with_exception("Failed to find certificate status in oscp response", e);
        return SCertificateStatus();
    }
}

void ApplySingleResp(const COcspSingleResp& single, CCertificateStatusCache& cache) {
    try {
        const SCertificateStatus status = SingleRespToStatus(single);
        // Unknown is not inserted, so it cannot replace a status that the cache already holds.
        if (status.status == kRevokeStatusUnknown) {
            io::net::net_section().warning("Unknown ocsp certificate status on ocsp single response.");
            return;
        }
        cache.Insert(single.GetCertId(), status);
    } catch (const std::exception& e) {
        io::net::net_section().error_with_exception("Failed to apply ocsp single response.", e);
    }
}

SCertificateStatus FindStatusInSingleResp(const COcspSingleResp& single, const crypto::openssl::CX509& cert,
                                          const crypto::openssl::CX509& issuer) {
    std::string subject;
    try {
        subject = cert.GetSubjectName();
        const auto theirs = single.GetCertId();
        // Ids are comparable only if made with the same hash. The responder may have used SHA-256,
        // say, although RequestOcsp asks with SHA-1, so our id is recomputed with the hash named
        // in theirs.
        const int nid = GetCertIdHashNid(*theirs);
        const EVP_MD* digest = EVP_get_digestbyname(OBJ_nid2sn(nid));
        if (digest == nullptr) {
            throw exc::runtime_exc_t("Failed to convert nid(%1) to hash.", nid);
        }
        const auto mine = CreateOcspCertId(cert, issuer, digest);
        if (crypto::openssl::CCertId::Equals(mine->Get(), theirs->Get())) {
            // A match can still yield the initial record, if the entry is unknown or outside its
            // validity period.
            return SingleRespToStatus(single);
        }
        return SCertificateStatus();
    } catch (const std::exception& e) {
        io::net::net_section().error_with_exception(
            "Failed to find certificate(%1) status in Ocsp single response", subject, e);
        return SCertificateStatus();
    }
}

SCertificateStatus SingleRespToStatus(const COcspSingleResp& single) {
    try {
        const SOcspSingleStatus read = single.GetStatus();
        SCertificateStatus status;
        switch (read.status) {
            case V_OCSP_CERTSTATUS_GOOD:
                status.status = kRevokeStatusGood;
                break;
            case V_OCSP_CERTSTATUS_REVOKED:
                status.status = kRevokeStatusRevoked;
                status.reason = OcspReasonToText(read);
                break;
            case V_OCSP_CERTSTATUS_UNKNOWN:
                return SCertificateStatus();
            default:
                throw exc::runtime_exc_t("Unknown ocsp resp revoked status (%1).", read.status);
        }
        ASN1_GENERALIZEDTIME* this_update = nullptr;
        ASN1_GENERALIZEDTIME* next_update = nullptr;
        // Read again in ASN.1 form because OCSP_check_validity needs that rather than Unix
        // seconds. The pointers belong to `single` and must not be freed.
        OCSP_single_get0_status(single.Get(), nullptr, nullptr, &this_update, &next_update);
        // At time 1000000, thisUpdate must lie between 913600 (86400 s old) and 1000300 (300 s of
        // skew), and nextUpdate, if present, must not be before 999700.
        if (OCSP_check_validity(this_update, next_update, kOcspClockSkewSec, kOcspMaxAgeSec) != 1) {
            // The failed check leaves entries in the thread's OpenSSL error queue, where later
            // code reading the queue would take them for its own.
            ERR_clear_error();
            io::net::net_section().warning(
                "OCSP single response is outside its validity period. This update: [%1], next update: [%2]",
                read.thisUpdate, next_update == nullptr ? int64_t(0) : read.nextUpdate);
            // A new record, not `status`, which already holds Good or Revoked; a revocation
            // outside its period is dropped as well.
            return SCertificateStatus();
        }
        status.source = kRevokeStatusSourceOcsp;
        status.thisUpdate = read.thisUpdate;
        status.nextUpdate = read.nextUpdate;
        return status;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to convert Ocsp single resp to revoke status.", e);
    }
}

}  // namespace ocsp
}  // namespace ssl
}  // namespace netlib
