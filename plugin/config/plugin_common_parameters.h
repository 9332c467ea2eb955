// plug_common::CPluginCommonParameters: the values of the section "PluginParameters" of the
// plug-in configuration and the backup-for-restore identifier of "BackupForRestoreParams", as
// the configuration model loaded them (plugin_common_config.h). Each field carries the name of
// its key:
//
//   model.GetPluginCommonParameters()->GetPipesDir();   // "/tmp" by default
//
// Never changed after construction; any thread may read it.
#pragma once

#include <cstdint>
#include <string>

#include "CommonLib/text/date_time_ex.h"
#include "CommonLib/text/guid.h"

namespace plug_common {

class CPluginCommonParameters {
public:
    // Zero or empty until the model fills them (CPluginDefaultValuesManager has the defaults).
    struct fields_t {
        bool useFQDNInServerName{};
        std::string customServerName;
        uint32_t pluginObjStorageBlockSize{};
        uint32_t pluginBlockSize{};
        uint32_t blockAlignSize{};
        uint32_t checkpointCreationPeriodSeconds{};
        uint32_t mapBackupTimeoutSec{};
        uint32_t unusedResourceTtlSec{};
        uint32_t repositoryFreeSpacePercentWarning{};
        bool useAutoBackupResolution{};
        int32_t backupSharedLockUnlockTimeoutSec{};
        int32_t backupSharedLockTTLKeepAliveFraction{};
        int backupExpiredTimeDays{};
        guid::guid_t backupForRestoreId;
        CDateTimeEx backupForRestoreIdValidUntil;
        guid::guid_t systemUuid;
        bool usePipesForBinaryData{};
        uint32_t pipesTimeoutMs{};
        std::string pipesDir{};
        uint32_t maxSessionLogLines{};
        bool hqsProgressUpdateEnabled{};
        bool enableRestoreProgress{};
        bool hqsStatisticsUpdateEnabled{};
        uint32_t hqsRegularProgressUpdateRateSec{};
        uint32_t hqsProgressUpdateRateSlowdownTimeSec{};
        uint32_t hqsRapidProgressUpdateRateSec{};
        int sessionFileStatisticsFinisherTtlSec{};
        bool FipsModeEnabled{};
        bool IgnoreHQSNetworkRules{};
        int maxFibsInStorage{};
        bool DbPluginFullPointCheck{};
        int32_t TCPServerShutdownDelaySec{};
        int32_t hqsResourceWaitTtlSec{};
        int storageBackupSessionTtlSec{};
        int32_t PublicCloudInfoValidityTimeoutSec{};
        bool TreatDbosDirectModeUnsupportedMessageAsWarning{};
    };

    explicit CPluginCommonParameters(fields_t fields);

    bool GetUseFqdnInServerName() const { return f_.useFQDNInServerName; }
    std::string GetCustomServerName() const { return f_.customServerName; }
    uint32_t GetPluginObjStorageBlockSize() const { return f_.pluginObjStorageBlockSize; }
    uint32_t GetPluginBlockSize() const { return f_.pluginBlockSize; }
    uint32_t GetBlockAlignSize() const { return f_.blockAlignSize; }
    uint32_t GetCheckpointCreationPeriodSeconds() const { return f_.checkpointCreationPeriodSeconds; }
    uint32_t GetMapBackupTimeoutSec() const { return f_.mapBackupTimeoutSec; }
    uint32_t GetUnusedResourceTtlSec() const { return f_.unusedResourceTtlSec; }
    uint32_t GetRepositoryFreeSpacePercentWarning() const { return f_.repositoryFreeSpacePercentWarning; }
    bool GetUseAutoBackupResolution() const { return f_.useAutoBackupResolution; }
    int32_t GetBackupSharedLockUnlockTimeoutSec() const { return f_.backupSharedLockUnlockTimeoutSec; }
    int32_t GetBackupSharedLockTtlKeepAliveFraction() const {
        return f_.backupSharedLockTTLKeepAliveFraction;
    }
    int GetBackupExpiredTimeDays() const { return f_.backupExpiredTimeDays; }
    guid::guid_t GetBackupForRestoreId() const { return f_.backupForRestoreId; }
    CDateTimeEx GetBackupForRestoreIdValidUntil() const { return f_.backupForRestoreIdValidUntil; }
    guid::guid_t GetSystemUuid() const { return f_.systemUuid; }
    bool GetUsePipesForBinaryData() const { return f_.usePipesForBinaryData; }
    uint32_t GetPipesTimeoutMs() const { return f_.pipesTimeoutMs; }
    std::string GetPipesDir() const { return f_.pipesDir; }
    uint32_t GetMaxSessionLogLines() const { return f_.maxSessionLogLines; }
    bool GetHqsProgressUpdateEnabled() const { return f_.hqsProgressUpdateEnabled; }
    bool GetEnableRestoreProgress() const { return f_.enableRestoreProgress; }
    bool GetHqsStatisticsUpdateEnabled() const { return f_.hqsStatisticsUpdateEnabled; }
    uint32_t GetHqsRegularProgressUpdateRateSec() const { return f_.hqsRegularProgressUpdateRateSec; }
    uint32_t GetHqsProgressUpdateRateSlowdownTimeSec() const {
        return f_.hqsProgressUpdateRateSlowdownTimeSec;
    }
    uint32_t GetHqsRapidProgressUpdateRateSec() const { return f_.hqsRapidProgressUpdateRateSec; }
    int GetSessionFileStatisticsFinisherTtlSec() const { return f_.sessionFileStatisticsFinisherTtlSec; }
    bool GetFipsModeEnabled() const { return f_.FipsModeEnabled; }
    bool GetIgnoreHqsNetworkRules() const { return f_.IgnoreHQSNetworkRules; }
    int GetMaxFibsInStorage() const { return f_.maxFibsInStorage; }
    bool GetDbPluginFullPointCheck() const { return f_.DbPluginFullPointCheck; }
    int32_t GetTcpServerShutdownDelaySec() const { return f_.TCPServerShutdownDelaySec; }
    int32_t GetHqsResourceWaitTtlSec() const { return f_.hqsResourceWaitTtlSec; }
    int GetStorageBackupSessionTtlSec() const { return f_.storageBackupSessionTtlSec; }
    int32_t GetPublicCloudInfoValidityTimeoutSec() const { return f_.PublicCloudInfoValidityTimeoutSec; }
    bool GetTreatDbosDirectModeUnsupportedMessageAsWarning() const {
        return f_.TreatDbosDirectModeUnsupportedMessageAsWarning;
    }

private:
    const fields_t f_;
};

}  // namespace plug_common
