#include "service/installer/systemd_service_commander.h"

#include <utility>

#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/threads/service_command.h"

namespace lin {

CSystemdServiceCommander::CSystemdServiceCommander(SServiceCommanderSettings settings)
    : settings_(std::move(settings)) {}

void CSystemdServiceCommander::RunSystemctl(const std::string& verb, const std::string& description) {
    RunServiceCommand("systemctl", {verb, settings_.serviceName}, description);
}

void CSystemdServiceCommander::Start() {
    RunSystemctl("start", "Starting service");
}

void CSystemdServiceCommander::Stop() {
    RunSystemctl("stop", "Stopping service");
}

void CSystemdServiceCommander::Restart() {
    RunSystemctl("restart", "Restarting service");
}

void CSystemdServiceCommander::Enable() {
    RunSystemctl("enable", "Enabling service");
}

void CSystemdServiceCommander::DaemonReload() {
    logging::trace_t trace(logging::general_section(), "Daemon reload for systemd");
    RunServiceCommand("systemctl", {"daemon-reload"}, "Reloading systemd daemon");
    trace.ok();
}

std::string CSystemdServiceCommander::GetInstalledUnitPath() const {
    return GetInstalledServicePath(InitSystemKind::kSystemd, settings_);
}

void CSystemdServiceCommander::Install() {
    logging::trace_t trace(logging::general_section(), "Installing for systemd");
    RunServiceCommand("cp", {settings_.unitFilePath, GetInstalledUnitPath()}, "Copying service unit file.");
    RunSystemctl("enable", "Enabling service");
    RunServiceCommand("systemctl", {"daemon-reload"}, "Reloading systemd daemon");
    trace.ok_with("Installation done");
}

void CSystemdServiceCommander::Uninstall() {
    logging::trace_t trace(logging::general_section(), "Uninstalling for systemd");
    Stop();
    RunSystemctl("disable", "Disabling service");
    RunServiceCommand("systemctl", {"daemon-reload"}, "Reloading systemd daemon");
    RunServiceCommand("rm", {"-f", GetInstalledUnitPath()}, "Removing service unit file");
    trace.ok_with("Uninstallation done");
}

}  // namespace lin
