// plug_common::CCAVerificationParameters: how the backup-server client checks a certificate
// authority's chain: extra trusted certificate locations, the CRL check mode, the CRL live time
// and the proxy for CRL downloads. The plug-in configuration fills it from its section
// "CAVerificationParameters"; the chain verifier (cert_verifier.h) reads it while OpenSSL runs.
//
//   auto parameters = boost::make_shared<plug_common::CCAVerificationParameters>(
//       std::vector<std::string>{"/etc/kavor/ca"}, plug_common::kIgnoringOfflineRevocation,
//       plug_common::ProxyConfig(), 24);
//   plug_common::CrlCheckModeToString(parameters->GetCrlCheckMode());   // "IgnoringOfflineRevocation"
//
// Held by shared pointer and never changed after construction, so any thread may read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NetLib/netlib/proxy_config.h"

namespace plug_common {

// The CRL check modes: which chain errors the verifier's callback accepts. The mode travels
// and is stored as its number; the names serve log texts (CrlCheckModeToString).
enum ECrlCheckMode : uint32_t {
    kStrictCrlCheck = 0,                                       // none
    kIgnoringOfflineRevocation = 1,                            // "unable to get certificate CRL" (error 3)
    kIgnoringOfflineRevocationAndRevocationStatusUnknown = 2,  // the same as 1
    kIgnoringAllError = 3,                                     // every error
};

// "StrictCRLCheck", "IgnoringOfflineRevocation",
// "IgnoringOfflineRevocationAndRevocationStatusUnknown", "IgnoringAllError" for 0 to 3 (the
// last without a final "s"), "Unknown mode" for any other value.
std::string CrlCheckModeToString(uint32_t mode);

class CCAVerificationParameters {
public:
    // What a record made without configured values checks with: the plug-in configuration's
    // defaults.
    static constexpr uint32_t kDefaultCrlCheckMode = kIgnoringOfflineRevocation;
    static constexpr uint64_t kDefaultCrlLiveTimeHrs = 24;

    // `crlLiveTimeHrs`: the oldest CRL of a leaf certificate accepted, in hours since its last
    // update; 0 means no limit.
    CCAVerificationParameters(std::vector<std::string> additionalCertificatePaths, uint32_t crlCheckMode,
                              ProxyConfig proxyConfig, uint64_t crlLiveTimeHrs);
    // The paths and the proxy, with the default mode and live time.
    CCAVerificationParameters(std::vector<std::string> additionalCertificatePaths, ProxyConfig proxyConfig);

    const std::vector<std::string>& GetAdditionalCertificatePaths() const {
        return additionalCertificatePaths_;
    }
    uint32_t GetCrlCheckMode() const { return crlCheckMode_; }
    const ProxyConfig& GetProxyConfig() const { return proxyConfig_; }
    uint64_t GetCrlLiveTimeHrs() const { return crlLiveTimeHrs_; }

private:
    const std::vector<std::string> additionalCertificatePaths_;
    const uint32_t crlCheckMode_;
    const ProxyConfig proxyConfig_;
    const uint64_t crlLiveTimeHrs_;
};

}  // namespace plug_common
