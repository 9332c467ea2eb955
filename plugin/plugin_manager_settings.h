// plug_common::PluginManagerSettings: the settings that the plug-in processes share with their
// manager (its port and connection attempts, the lock and log directories, the log limits, the
// crypto provider locations). The process-wide instance starts with the built-in defaults:
//
//   const std::string lock_root = plug_common::PluginManagerSettings::Instance().GetManagerLockDir();
//   // "/tmp": the plug-in lock directory lies below it (plugin_lock_directory.h)
//
// Only the creation of the instance is guarded; its fields are read without a lock, so a caller
// that changes the shared instance does so before other threads read it. Strings are returned
// as copies.
#pragma once

#include <cstdint>
#include <string>

namespace plug_common {

class PluginManagerSettings {
public:
    // The defaults: port 6791, 30 connection attempts, lock and log directories "/tmp", 100 log
    // files of at most 20971520 bytes, no crypto provider directory or configuration.
    PluginManagerSettings();

    // The process-wide settings, made with the defaults on the first call, destroyed at exit.
    static PluginManagerSettings& Instance();

    int32_t GetMinPluginManagerPort() const { return minPluginManagerPort_; }
    int32_t GetManagerConnectionAttemptsCount() const { return managerConnectionAttemptsCount_; }
    std::string GetManagerLockDir() const { return managerLockDir_; }
    std::string GetLogsDir() const { return logsDir_; }
    uint32_t GetMaxLogsCount() const { return maxLogsCount_; }
    uint32_t GetMaxLogSize() const { return maxLogSize_; }
    std::string GetCryptoProviderDir() const { return cryptoProviderDir_; }
    std::string GetCryptoProviderConfig() const { return cryptoProviderConfig_; }

private:
    int32_t minPluginManagerPort_;
    int32_t managerConnectionAttemptsCount_;
    std::string managerLockDir_;
    std::string logsDir_;
    uint32_t maxLogsCount_;
    uint32_t maxLogSize_;
    std::string cryptoProviderDir_;
    std::string cryptoProviderConfig_;
};

}  // namespace plug_common
