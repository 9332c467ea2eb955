#include "plugin/plugin_manager_settings.h"

namespace plug_common {

PluginManagerSettings::PluginManagerSettings()
    : minPluginManagerPort_(6791),
      managerConnectionAttemptsCount_(30),
      managerLockDir_("/tmp"),
      logsDir_("/tmp"),
      maxLogsCount_(100),
      maxLogSize_(20971520) {}

PluginManagerSettings& PluginManagerSettings::Instance() {
    // Its initialisation is serialised by the language: one instance, whoever calls first.
    static PluginManagerSettings instance;
    return instance;
}

}  // namespace plug_common
