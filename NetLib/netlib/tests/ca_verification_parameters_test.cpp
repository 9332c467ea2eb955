// The CA verification record, its proxy settings and the names of the CRL check modes.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "NetLib/netlib/ca_verification_parameters.h"

namespace {

TEST(CrlCheckModeToString, NamesTheFourModesAndNothingElse) {
    const struct {
        uint32_t mode;
        const char* name;
    } cases[] = {
        {0, "StrictCRLCheck"},
        {1, "IgnoringOfflineRevocation"},
        {2, "IgnoringOfflineRevocationAndRevocationStatusUnknown"},
        {3, "IgnoringAllError"},
        {4, "Unknown mode"},
        {UINT32_MAX, "Unknown mode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(plug_common::CrlCheckModeToString(c.mode), c.name);
    }
}

TEST(ProxyConfig, CountsAnEndpointAndCredentialsByTheirTextsAndComparesAllThree) {
    const plug_common::ProxyConfig none;
    EXPECT_FALSE(none.HasEndpoint());
    EXPECT_FALSE(none.HasCredentials());
    // A password without a user name is no credentials.
    const plug_common::ProxyConfig password_only{"http://proxy:3128", "", "secret"};
    EXPECT_TRUE(password_only.HasEndpoint());
    EXPECT_FALSE(password_only.HasCredentials());
    const plug_common::ProxyConfig full{"http://proxy:3128", "user", "secret"};
    EXPECT_TRUE(full.HasCredentials());

    EXPECT_EQ(full, (plug_common::ProxyConfig{"http://proxy:3128", "user", "secret"}));
    EXPECT_NE(full, (plug_common::ProxyConfig{"http://proxy:3129", "user", "secret"}));
    EXPECT_NE(full, (plug_common::ProxyConfig{"http://proxy:3128", "User", "secret"}));
    EXPECT_NE(full, (plug_common::ProxyConfig{"http://proxy:3128", "user", "secret "}));
}

TEST(CCAVerificationParameters, KeepsItsValuesAndDefaultsToTheConfigurationsModeAndLiveTime) {
    const plug_common::CCAVerificationParameters given({"/a", "/b c"}, 0, {"http://p:1", "u", "p"}, 0);
    EXPECT_EQ(given.GetAdditionalCertificatePaths(), (std::vector<std::string>{"/a", "/b c"}));
    EXPECT_EQ(given.GetCrlCheckMode(), 0u);
    EXPECT_EQ(given.GetProxyConfig(), (plug_common::ProxyConfig{"http://p:1", "u", "p"}));
    EXPECT_EQ(given.GetCrlLiveTimeHrs(), 0u);

    const plug_common::CCAVerificationParameters defaults({}, {});
    EXPECT_EQ(defaults.GetCrlCheckMode(), 1u);
    EXPECT_EQ(defaults.GetCrlLiveTimeHrs(), 24u);
    EXPECT_FALSE(defaults.GetProxyConfig().HasEndpoint());
}

}  // namespace
