// The defaults of the plug-in configuration and the records it loads into: the derived paths,
// the provider's default, the latest valid-until time, the agent's reconnect options, the first
// repository and the date-time pair.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/text/datetime/calendar_time.h"
#include "network/network_reconnect_options.h"
#include "plugin/config/agent_parameters.h"
#include "plugin/config/plugin_default_values_manager.h"
#include "plugin/config/repository_parameters.h"
#include "plugin/date_time_ex_value.h"
#include "tests/support/what_of.h"

namespace {

using plug_common::CDateTimeExValue;
using plug_common::CPluginDefaultValuesManager;
using test_support::what_of;

class fixed_ttl_provider_t : public plug_common::IDefaultValuesProvider {
public:
    int GetStorageBackupSessionTtlSec() override { return 25; }
};

TEST(PluginDefaultValuesManager, JoinsTheDirectoryWithOneSlash) {
    const struct {
        std::wstring directory;
        std::wstring config;
        std::wstring agent;
    } cases[] = {
        {L"", L"kavor_config.xml", L"kavorzfsagent"},
        {L"/opt/kavor", L"/opt/kavor/kavor_config.xml", L"/opt/kavor/kavorzfsagent"},
        {L"/opt/kavor/", L"/opt/kavor/kavor_config.xml", L"/opt/kavor/kavorzfsagent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.directory.begin(), c.directory.end()));
        const CPluginDefaultValuesManager defaults(c.directory, nullptr);
        EXPECT_EQ(defaults.GetConfigFilePath(), c.config);
        EXPECT_EQ(defaults.GetAgentPath(), c.agent);
    }
}

TEST(PluginDefaultValuesManager, TakesTheSessionTtlFromItsProviderAndTheLatestTimeInUtc) {
    EXPECT_EQ(CPluginDefaultValuesManager(L"/x", nullptr).GetDefaultStorageBackupSessionTtlSec(), 10);
    const CPluginDefaultValuesManager defaults(L"/x", boost::make_shared<fixed_ttl_provider_t>());
    EXPECT_EQ(defaults.GetDefaultStorageBackupSessionTtlSec(), 25);
    EXPECT_EQ(defaults.GetDefaultBackupForRestoreIdValidUntil(), "2038-01-19 03:14:07");
    EXPECT_EQ(defaults.GetDefaultCompressionName(), "Lz4");
    EXPECT_EQ(CPluginDefaultValuesManager::GetDefaultGuidText(), "00000000-0000-0000-0000-000000000000");
}

TEST(AgentParameters, ReconnectOptionsAreInMillisecondsOrDisabledWithTheDefaultTimes) {
    plug_common::CAgentParameters::fields_t fields;
    fields.isReconnectEnabled = true;
    fields.reconnectAttemptIntervalSec = 15;
    fields.reconnectOverallTimeoutSec = 300;
    const auto enabled = plug_common::CAgentParameters(fields).CreateReconnectOptions();
    EXPECT_TRUE(enabled->IsEnabled());
    EXPECT_EQ(enabled->GetAttemptIntervalMs(), 15000u);
    EXPECT_EQ(enabled->GetOverallTimeoutMs(), 300000u);

    fields.isReconnectEnabled = false;
    const auto disabled = plug_common::CAgentParameters(fields).CreateReconnectOptions();
    EXPECT_FALSE(disabled->IsEnabled());
    EXPECT_EQ(disabled->GetAttemptIntervalMs(), io::CNetworkReconnectOptions::kDefaultAttemptIntervalMs);
    EXPECT_EQ(disabled->GetOverallTimeoutMs(), io::CNetworkReconnectOptions::kDefaultOverallTimeoutMs);
}

TEST(RepositoryParameters, TheFirstRepositoryInFileOrderCounts) {
    const plug_common::CRepositoryParameters two({{L"{0F6B3C9E-1D2A-4B5C-8D7E-9F0A1B2C3D4E}", L"first"},
                                                  {L"2c4b6a8e-0d1f-4e3a-9b5c-7d6e8f0a1b2c", L"second"}});
    EXPECT_EQ(two.GetFirstRepositoryId().ToAStringNoBraces(), "0f6b3c9e-1d2a-4b5c-8d7e-9f0a1b2c3d4e");
    EXPECT_EQ(what_of([] {
                  plug_common::CRepositoryParameters(std::vector<plug_common::SRepositoryRecord>())
                      .GetFirstRepositoryId();
              }),
              "No repositories were found in config");
    EXPECT_NE(what_of([] {
                  plug_common::CRepositoryParameters(
                      std::vector<plug_common::SRepositoryRecord>{{L"not a guid", L"x"}})
                      .GetFirstRepositoryId();
              }),
              "<nothing thrown>");
}

TEST(DateTimeExValue, ConversionsRefuseTheWrongKindWithTheirTrace) {
    const datetime::CDateTime utc(1700000000, true);
    const datetime::CDateTime local(1700000000, false);
    EXPECT_EQ(what_of([&] { CDateTimeExValue::FromUtc(local); }),
              "Local time instead UTC.\n--tr:DateTimeEx: Failed to convert from UTC time.");
    EXPECT_EQ(what_of([&] { CDateTimeExValue::FromLocal(utc); }),
              "UTC time instead Local.\n--tr:DateTimeEx: Failed to convert from Local time.");
    EXPECT_EQ(what_of([&] { CDateTimeExValue::FromUtcAndLocal(utc, utc); }),
              "UTC time instead Local.\n--tr:DateTimeEx: Failed to convert from times.");
    EXPECT_EQ(what_of([&] { CDateTimeExValue::FromUtcAndLocal(local, local); }),
              "Local time instead UTC.\n--tr:DateTimeEx: Failed to convert from times.");
    // Unset times give the unset pair.
    EXPECT_FALSE(CDateTimeExValue::FromUtc(datetime::CDateTime(true)).IsValid());
    EXPECT_EQ(CDateTimeExValue::FromUtc(utc).GetUtcSeconds(), 1700000000);
    EXPECT_EQ(CDateTimeExValue::FromLocal(local).GetUtcSeconds(),
              1700000000 - CDateTimeExValue::GetCurrentOffset());
}

TEST(DateTimeExValue, TwoTimesGiveTheOffsetAndPrintBoth) {
    // 2023-11-14 10:00:00 UTC and 12:00:00 local wall-clock time of the same day.
    const time_t ten = 1699956000;
    const auto value = CDateTimeExValue::FromUtcAndLocal(datetime::CDateTime(ten, true),
                                                         datetime::CDateTime(ten + 7200, false));
    EXPECT_EQ(value.GetUtcSeconds(), ten);
    EXPECT_EQ(value.GetOffsetSeconds(), 7200);
    EXPECT_EQ(value.ToString("%Y-%m-%d %H:%M"), "[2023-11-14 12:00](2023-11-14 10:00 UTC)");
    EXPECT_EQ(value - CDateTimeExValue(ten - 60, 0), std::chrono::seconds(60));
    EXPECT_TRUE(CDateTimeExValue(ten - 60, 0) < value);

    // Midnight of the local day lies two hours before midnight UTC.
    CDateTimeExValue local = value;
    local.ResetTimeOfDay(false);
    EXPECT_EQ(local.ToString("%H:%M"), "[00:00](22:00 UTC)");
    CDateTimeExValue utc = value;
    utc.ResetTimeOfDay(true);
    EXPECT_EQ(utc.GetUtcSeconds(), ten - 10 * 3600);

    CDateTimeExValue from;
    from = CDateTimeExValue(0, 3600);
    from.SetFrom(datetime::CDateTime(ten + 3600, false));
    EXPECT_EQ(from.GetUtcSeconds(), ten);
    EXPECT_FALSE(CDateTimeExValue().GetUtcTime().IsValid());
}

}  // namespace
