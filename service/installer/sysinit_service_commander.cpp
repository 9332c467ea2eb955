#include "service/installer/sysinit_service_commander.h"

#include <exception>
#include <utility>

#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/threads/service_command.h"

namespace lin {

CSysinitServiceCommander::CSysinitServiceCommander(SServiceCommanderSettings settings)
    : settings_(std::move(settings)) {}

void CSysinitServiceCommander::RunService(const std::string& verb, const std::string& description) {
    RunServiceCommand("service", {settings_.serviceName, verb}, description);
}

void CSysinitServiceCommander::Start() {
    RunService("start", "Starting service");
}

void CSysinitServiceCommander::Stop() {
    RunService("stop", "Stopping service");
}

void CSysinitServiceCommander::Restart() {
    RunService("restart", "Restarting service");
}

std::string CSysinitServiceCommander::GetInstalledScriptPath() const {
    return GetInstalledServicePath(InitSystemKind::kInitD, settings_);
}

void CSysinitServiceCommander::Install() {
    logging::trace_t trace(logging::general_section(), "Installing for init.d");
    const std::string script = GetInstalledScriptPath();
    RunServiceCommand("cp", {settings_.initdScriptPath, script}, "Copying init.d script file");
    RunServiceCommand("chmod", {"+x", script}, "Enabling execution of service script");
    try {
        RunServiceCommand("update-rc.d", {settings_.serviceName, "defaults"},
                          "Enabling service with update-rc.d");
    } catch (const std::exception&) {
        // Hosts without update-rc.d register their scripts with chkconfig; the failed step's
        // trace line says what happened.
        RunServiceCommand("chkconfig", {"--add", settings_.serviceName}, "Enabling service with chkconfig");
    }
    trace.ok_with("Installation done");
}

void CSysinitServiceCommander::Uninstall() {
    logging::trace_t trace(logging::general_section(), "Uninstalling for init.d");
    Stop();
    bool chkconfig_failed = false;
    try {
        RunServiceCommand("chkconfig", {"--del", settings_.serviceName}, "Removing service with chkconfig");
    } catch (const std::exception&) {
        chkconfig_failed = true;
    }
    RunServiceCommand("rm", {"-f", GetInstalledScriptPath()}, "Removing service script file");
    if (chkconfig_failed) {
        RunServiceCommand("update-rc.d", {"-f", settings_.serviceName, "remove"},
                          "Disabled service and removed symlinks with update-rc.d");
    }
    trace.ok_with("Uninstallation done");
}

}  // namespace lin
