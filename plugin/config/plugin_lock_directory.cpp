/*
 * Builds lock names as text only; nothing here creates the directory or takes a lock.
 */
#include "plugin/config/plugin_lock_directory.h"

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/files/to_forward_slashes.h"
#include "plugin/config/plugin_manager_settings.h"

namespace plug_common {

// The settings are read on each call, so a later load changes the result.
std::string GetPluginLockDirectory() {
    return ToForwardSlashes(PluginManagerSettings::Instance().GetManagerLockDir(), "kavor_plugin_locks");
}

std::string GetPluginLockDirectoryName() {
    return GetPluginLockDirectory();
}

std::string GetLockFileName(const std::string& name) {
    return format_positional("LCK.%1", name);
}

}  // namespace plug_common
