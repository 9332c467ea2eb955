/*
 * Turns CRL check mode numbers into log names and fills the immutable record of CA check settings,
 * whose shorter constructor delegates to the full one so that members are set in one place.
 */
#include "NetLib/netlib/ca_verification_parameters.h"

#include <utility>

namespace plug_common {

std::string CrlCheckModeToString(uint32_t mode) {
    switch (mode) {
        case kStrictCrlCheck:
            return "StrictCRLCheck";
        case kIgnoringOfflineRevocation:
            return "IgnoringOfflineRevocation";
        case kIgnoringOfflineRevocationAndRevocationStatusUnknown:
            return "IgnoringOfflineRevocationAndRevocationStatusUnknown";
        case kIgnoringAllError:
            return "IgnoringAllError";
        // The parameter is a plain number, not the enum, so a value such as 7 can arrive here.
        default:
            return "Unknown mode";
    }
}

// The mode is stored without a range check: 7 is kept as it is and, matching no mode in the
// verifier's callback, accepts no more errors than 0 does.
CCAVerificationParameters::CCAVerificationParameters(std::vector<std::string> additionalCertificatePaths,
                                                     uint32_t crlCheckMode, ProxyConfig proxyConfig,
                                                     uint64_t crlLiveTimeHrs)
    : additionalCertificatePaths_(std::move(additionalCertificatePaths)),
      crlCheckMode_(crlCheckMode),
      proxyConfig_(std::move(proxyConfig)),
      crlLiveTimeHrs_(crlLiveTimeHrs) {}

CCAVerificationParameters::CCAVerificationParameters(std::vector<std::string> additionalCertificatePaths,
                                                     ProxyConfig proxyConfig)
    : CCAVerificationParameters(std::move(additionalCertificatePaths), kDefaultCrlCheckMode,
                                std::move(proxyConfig), kDefaultCrlLiveTimeHrs) {}

}  // namespace plug_common
