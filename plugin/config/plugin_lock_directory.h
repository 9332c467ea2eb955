// Names and places of the plug-in side's inter-process locks: every lock is a file "LCK." + the
// name of what it guards, in the plug-in lock directory below the plug-in manager's lock
// directory (plugin_manager_settings.h):
//
//   plug_common::GetPluginLockDirectory();        // "/tmp/kavor_plugin_locks" with the defaults
//   plug_common::GetLockFileName("kavor_config"); // "LCK.kavor_config"
//
// Pure but for the settings they read; any thread.
#pragma once

#include <string>

namespace plug_common {

// The manager lock directory of PluginManagerSettings::Instance() and "kavor_plugin_locks",
// joined by ToForwardSlashes.
std::string GetPluginLockDirectory();
// The same.
std::string GetPluginLockDirectoryName();

// "LCK." followed by `name`.
std::string GetLockFileName(const std::string& name);

}  // namespace plug_common
