// plug_common::CPluginDefaultValuesManager: every default value of the plug-in configuration
// file kavor_config.xml and the two paths the configuration model works with:
//
//   plug_common::CPluginDefaultValuesManager defaults(L"/opt/kavor/tpx", nullptr);
//   defaults.GetConfigFilePath();          // L"/opt/kavor/tpx/kavor_config.xml"
//   defaults.GetDefaultHqsPort();          // 10006
//
// Paths are joined as Boost.Filesystem appends: one "/" unless the directory is empty or ends
// with one. Only "storageBackupSessionTtlSec" may come from an IDefaultValuesProvider; every
// other query is a constant. Never changed after construction: any thread may read it.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

namespace plug_common {

// A source of defaults that depend on the program using the configuration.
class IDefaultValuesProvider {
public:
    virtual ~IDefaultValuesProvider() = default;
    virtual int GetStorageBackupSessionTtlSec() = 0;
};

class CPluginDefaultValuesManager {
public:
    // The file name of the agent executable beside the configuration.
    static constexpr const char* kAgentFileName = "kavorzfsagent";

    // `provider` may be empty.
    CPluginDefaultValuesManager(const std::wstring& configDirectory,
                                boost::shared_ptr<IDefaultValuesProvider> provider);

    std::wstring GetAgentPath() const { return agentPath_; }
    std::wstring GetConfigFilePath() const { return configFilePath_; }
    // "kavor_config.xml".
    static std::string GetConfigFileName();
    // 00000000-0000-0000-0000-000000000000.
    static std::string GetDefaultGuidText();

    int GetDefaultHqsPort() const { return 10006; }
    bool GetDefaultUseReconnectableHqsConnection() const { return true; }
    int GetDefaultHqsConnectionAttemptsCount() const { return 2; }
    int GetDefaultHqsConnectionTimeoutSec() const { return 120; }
    int GetDefaultHqsOverallReconnectTimeoutSec() const { return 1800; }
    int GetDefaultHqsReconnectAttemptIntervalSec() const { return 5; }
    int GetDefaultAgentPriority() const { return 10; }
    // "Lz4".
    std::string GetDefaultCompressionName() const;
    bool GetDefaultCalculateDigestsOnRepository() const { return false; }
    int GetDefaultQueueSize() const { return 8; }
    int GetDefaultQueueBlockSize() const { return 1048576; }
    int GetDefaultTransportConnectionCount() const { return 1; }
    int GetDefaultQueueCreationTimeoutSec() const { return 30; }
    bool GetDefaultIsReconnectEnabled() const { return true; }
    int GetDefaultReconnectAttemptIntervalSec() const { return 15; }
    int GetDefaultReconnectOverallTimeoutSec() const { return 300; }
    bool GetDefaultUseFqdnInServerName() const { return false; }
    std::string GetDefaultCustomServerName() const { return std::string(); }
    int GetDefaultPluginObjStorageBlockSize() const { return 8192; }
    int GetDefaultPluginBlockSize() const { return 1024; }
    int GetDefaultBlockAlignSize() const { return 4096; }
    int GetDefaultCheckpointCreationPeriodSeconds() const { return 900; }
    int GetDefaultMapBackupTimeoutSec() const { return 300; }
    int GetDefaultUnusedResourceTtlSec() const { return 600; }
    int GetDefaultRepositoryFreeSpacePercentWarning() const { return 10; }
    bool GetDefaultUseAutoBackupResolution() const { return false; }
    int GetDefaultBackupSharedLockUnlockTimeoutSec() const { return 60; }
    int GetDefaultBackupSharedLockTtlKeepAliveFraction() const { return 3; }
    int GetDefaultBackupExpiredTimeDays() const { return 0; }
    std::string GetDefaultSystemUuid() const { return GetDefaultGuidText(); }
    bool GetDefaultUsePipesForBinaryData() const { return true; }
    int GetDefaultPipesTimeoutMs() const { return 60000; }
    std::string GetDefaultPipesDir() const { return "/tmp"; }
    int GetDefaultMaxSessionLogLines() const { return 250; }
    bool GetDefaultHqsProgressUpdateEnabled() const { return true; }
    bool GetDefaultEnableRestoreProgress() const { return true; }
    bool GetDefaultHqsStatisticsUpdateEnabled() const { return true; }
    int GetDefaultHqsRapidProgressUpdateRateSec() const { return 10; }
    int GetDefaultHqsProgressUpdateRateSlowdownTimeSec() const { return 60; }
    int GetDefaultHqsRegularProgressUpdateRateSec() const { return 60; }
    int GetDefaultSessionFileStatisticsFinisherTtlSec() const { return 15; }
    bool GetDefaultFipsModeEnabled() const { return true; }
    bool GetDefaultIgnoreHqsNetworkRules() const { return false; }
    int GetDefaultMaxFibsInStorage() const { return 1000; }
    bool GetDefaultDbPluginFullPointCheck() const { return true; }
    int GetDefaultTcpServerShutdownDelaySec() const { return 10; }
    int GetDefaultHqsResourceWaitTtlSec() const { return 86400; }
    // The provider's value when there is one (its errors pass unchanged), else 10.
    int GetDefaultStorageBackupSessionTtlSec() const;
    int GetDefaultPublicCloudInfoValidityTimeoutSec() const { return 3600; }
    bool GetDefaultTreatDbosDirectModeUnsupportedMessageAsWarning() const { return true; }
    std::string GetDefaultBackupForRestoreId() const { return GetDefaultGuidText(); }
    // The latest time of a signed 32-bit second count, "2038-01-19 03:14:07" (UTC, whatever the
    // local zone).
    std::string GetDefaultBackupForRestoreIdValidUntil() const;
    int GetDefaultCrlCheckMode() const { return 1; }
    int GetDefaultCrlLiveTimeHrs() const { return 24; }

private:
    std::wstring agentPath_;
    std::wstring configFilePath_;
    boost::shared_ptr<IDefaultValuesProvider> provider_;
};

}  // namespace plug_common
