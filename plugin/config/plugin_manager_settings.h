// plug_common::PluginManagerSettings: the settings that the plug-in processes share with their
// manager (its port and connection attempts, the lock and log directories, the log limits, the
// crypto provider locations). The process-wide instance starts with the built-in defaults; the
// manager's common configuration file kavor_common_config.xml can replace them:
//
//   const std::string lock_root = plug_common::PluginManagerSettings::Instance().GetManagerLockDir();
//   // "/tmp": the plug-in lock directory lies below it (plugin_lock_directory.h)
//
//   plug_common::PluginManagerSettings settings;
//   plug_common::LoadPluginManagerSettings(settings, L"/opt/app");   // never throws
//   plug_common::LogPluginManagerSettings(settings);
//
// File form of kavor_common_config.xml: the root "Config" with the element "PluginParameters"
// below it, whose attributes are the keys "minPluginManagerPort",
// "managerConnectionAttempsCount", "managerLockDir", "logsDir", "maxLogsCount", "maxLogSize",
// "cryptoProviderDir" and "cryptoProviderConfig".
//
// Only the creation of the instance is guarded; its fields are read without a lock, so a caller
// that changes the shared instance does so before other threads read it. Strings are returned
// as copies. Log lines go to "plugin_common".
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
    friend void ReadPluginManagerSettingsFile(PluginManagerSettings& settings,
                                              const std::string& path) noexcept;

    int32_t minPluginManagerPort_;
    int32_t managerConnectionAttemptsCount_;
    std::string managerLockDir_;
    std::string logsDir_;
    uint32_t maxLogsCount_;
    uint32_t maxLogSize_;
    std::string cryptoProviderDir_;
    std::string cryptoProviderConfig_;
};

// Reads `directory`/kavor_common_config.xml into `settings` (ReadPluginManagerSettingsFile). A
// failure to build the path is logged at info level as "Unable to init plugin manager settings.
// Using default values. %1" (the exception's text, "Unknown reason" when it has none). Never
// throws.
void LoadPluginManagerSettings(PluginManagerSettings& settings, const std::wstring& directory) noexcept;

// Reads the file `path` (without the inter-process lock) into `settings`: each key of
// "PluginParameters" under "Config" into its field, an absent one as its built-in default. A
// missing file fails with "Cannot find plug-in manager configuration file", one that cannot be
// opened for reading gets the trace line "Failed to read plug-in manager configuration file".
// Every failure (a missing "Config" or "PluginParameters" too) is logged at info level as
// "Unable to load params from file [%1]. %2" (the path, the exception's text or "Unknown error")
// and leaves `settings` as it was; the call returns normally.
void ReadPluginManagerSettingsFile(PluginManagerSettings& settings, const std::string& path) noexcept;

// Writes the eight fields to the log at verbose level, one line each.
void LogPluginManagerSettings(const PluginManagerSettings& settings) noexcept;

}  // namespace plug_common
