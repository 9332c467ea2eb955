// The session start payload: session kinds and their conversions, the product and platform
// information with their XML, the plug-in version parser, the supported file systems.
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/build_identity.h"
#include "plugin/client/session_info.h"
#include "plugin/client/session_type.h"
#include "plugin/plugin_version.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

TEST(SessionType, ConvertsKindsToTextsTagsAndServerTypes) {
    EXPECT_EQ(plug_common::SessionTypeFromString("backup"), plug_common::Backup);
    EXPECT_EQ(plug_common::SessionTypeFromString("SYSTEM"), plug_common::System);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { plug_common::SessionTypeFromString("_system"); }),
              "Unknown input string: [_system].\n--tr:Unable to convert string [_system] to SessionType.");
    EXPECT_EQ(plug_common::SessionTypeToString(plug_common::System), "System");
    EXPECT_EQ(plug_common::SessionTypeToTag(plug_common::System), "_system");
    EXPECT_EQ(plug_common::SessionTypeToTag(plug_common::Import), "Import");
    EXPECT_EQ(plug_common::SessionTypeToDisplayName(plug_common::System), "System job");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { plug_common::SessionTypeToDisplayName(7); }),
              "Unknown state: [7].\n--tr:Unable to convert SessionType to string.");
    using plug_common::EHqsSessionType;
    const struct {
        uint32_t kind;
        EHqsSessionType server;
    } rows[] = {{0, EHqsSessionType::Other},   {1, EHqsSessionType::Backup},  {2, EHqsSessionType::Restore},
                {3, EHqsSessionType::Restore}, {4, EHqsSessionType::Restore}, {5, EHqsSessionType::Restore},
                {6, EHqsSessionType::Other}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(plug_common::ToHqsSessionType(row.kind), row.server);
    }
    EXPECT_EQ(plug_common::HqsSessionTypeToString(plug_common::ToHqsSessionType(plug_common::System)),
              "Other");
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { plug_common::ToHqsSessionType(7); }),
              "Unexpected session type: [7].");
    EXPECT_EQ(what_of<exc::runtime_exc_t>(
                  [] { plug_common::HqsSessionTypeToString(static_cast<plug_common::EHqsSessionType>(3)); }),
              "Unexpected HQS session type value: [3].");
    EXPECT_EQ(plug_common::HqsSessionTypeFromBackupFlag(false), EHqsSessionType::Restore);
}

TEST(SessionInfo, TheDefaultProductInformationAndAPlatformInformationAsXml) {
    plug_common::SProductInfo product = plug_common::CProductInfoHolder::Instance().Get();
    EXPECT_EQ(product.version, util::get_product_version());
    EXPECT_EQ(product.ToXml(),
              "<LinuxBackupProductInfo ProductId=\"{e37de587-665f-486a-8e6f-230877fa0e8c}\" Version=\"" +
                  util::get_product_version() +
                  "\" VersionFlags=\"0\" UseUserNameInRepositoryFolder=\"false\" isDbPlugin=\"true\">"
                  "<Capabilities isSupportKelm=\"true\" isSupportQel2=\"false\" advTaskSessLog=\"true\" "
                  "isLegacyJobNaming=\"false\" isServerTooBusySupported=\"false\" "
                  "disableAutoCreateParentBObject=\"true\" isStgV12Supported=\"true\" "
                  "isStgV13Supported=\"true\" isAgentTlsSupported=\"true\" /></LinuxBackupProductInfo>");
    const plug_common::SPlatformInfo platform{"", guid::guid_t(), 7};
    EXPECT_EQ(platform.ToXml(),
              "<PlatformInfo PlatformId=\"{00000000-0000-0000-0000-000000000000}\" ShortDisplayName=\"\" "
              "EPlatform=\"7\" />");
}

TEST(SessionInfo, SupportsBtrfsAndZfsByTheirExactNames) {
    EXPECT_FALSE(plug_common::IsUnsupportedFileSystem("zfs"));
    EXPECT_FALSE(plug_common::IsUnsupportedFileSystem("btrfs"));
    EXPECT_TRUE(plug_common::IsUnsupportedFileSystem("ZFS"));
    EXPECT_TRUE(plug_common::IsUnsupportedFileSystem("ext4"));
}

TEST(PluginVersion, ParsesFourNumbersAndRefusesOtherTexts) {
    const plug_common::PluginVersion version = plug_common::GetPluginVersion("12.3.0.1");
    EXPECT_EQ(version.GetMajor(), 12);
    EXPECT_EQ(version.GetMinor(), 3);
    EXPECT_EQ(version.GetBuild(), 0);
    EXPECT_EQ(version.GetRevision(), 1);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { plug_common::GetPluginVersion("1.2.3"); }),
              "Failed to parse version string '1.2.3'.\n--tr:Unable to get linux plugin version");
    const std::string bad_part =
        what_of<exc::runtime_exc_t>([] { plug_common::GetPluginVersion("1.x.3.4"); });
    EXPECT_NE(bad_part.find("[x]"), std::string::npos) << bad_part;
    EXPECT_NE(bad_part.find("--tr:Unable to get linux plugin version"), std::string::npos);
    EXPECT_EQ(plug_common::GetPluginVersionText(), util::get_product_version());
    // Whatever version it is given, the text is the product's own.
    EXPECT_EQ(plug_common::PluginVersionToString(plug_common::PluginVersion(9, 8, 7, 6)),
              util::get_product_version());
}

}  // namespace
