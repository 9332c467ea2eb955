/*
 * Turns revocation statuses and their sources into fixed texts, one switch per enumeration.
 */
#include "NetLib/netlib/ssl/revoke_status.h"

#include "CommonLib/errors/runtime_exc.h"

namespace netlib {
namespace ssl {

// The parameter is a plain int32_t, so a number with no enumerator can arrive; 3, for example,
// matches no case and throws.
std::string ERevokeStatusToString(int32_t status) {
    switch (status) {
        case kRevokeStatusUnknown:
            return "Unknown";
        case kRevokeStatusGood:
            return "Good";
        case kRevokeStatusRevoked:
            return "Revoked";
        default:
            throw exc::runtime_exc_t("Unknown ERevokeStatus: %1.", status);
    }
}

// The same number reads differently here: 2 is "Ocsp", while ERevokeStatusToString gives
// "Revoked".
std::string ERevokeStatusSourceToString(int32_t source) {
    switch (source) {
        case kRevokeStatusSourceUnknown:
            return "Unknown";
        case kRevokeStatusSourceCrl:
            return "Crl";
        case kRevokeStatusSourceOcsp:
            return "Ocsp";
        default:
            throw exc::runtime_exc_t("Unknown ERevokeStatusSource: %1.", source);
    }
}

}  // namespace ssl
}  // namespace netlib
