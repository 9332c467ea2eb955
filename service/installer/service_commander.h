// Installing and controlling the repository service through the host's init system: the host's
// kind is detected once per command, and one installer per kind runs the fixed sequence of
// external commands of each operation (systemctl, service, cp, chmod, rm, update-rc.d,
// chkconfig), each by name through the search path and with an argument vector:
//
//   SServiceCommanderSettings settings{"kavortpx", dir + "/scripts/kavortpx.service",
//                                      dir + "/scripts/kavortpx"};
//   boost::shared_ptr<lin::IServiceCommander> installer = CreateServiceCommander(settings);
//   installer->Install();     // systemd: cp, systemctl enable, systemctl daemon-reload
//
// The unit file and the init script are delivered beside the executable; installing copies
// them to "/etc/systemd/system/" or "/etc/init.d/" under their own file names. Every step is a
// scoped trace on the general log section; a failing step ends its operation with the runner's
// error (RunServiceCommand), except the two fallbacks of the init.d installer. Steps already
// done are not undone. An installer serves one command on one thread and keeps no state
// beyond its settings.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

// The init system of the host.
enum class InitSystemKind { kSystemd = 0, kInitD = 1 };

// What the factory needs, in this order: the service name, the unit file to install, the
// init.d script to install (full paths).
struct SServiceCommanderSettings {
    std::string serviceName;
    std::string unitFilePath;
    std::string initdScriptPath;
};

namespace lin {

// The five operations; failures are exceptions.
class IServiceCommander {
public:
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Restart() = 0;
    virtual void Install() = 0;
    virtual void Uninstall() = 0;
    virtual ~IServiceCommander() = default;
};

// The base of both installers; no state of its own.
class CServiceCommander : public IServiceCommander {};

}  // namespace lin

// The directory whose presence tells a host run by systemd.
constexpr const char* kSystemdRuntimeDirectory = "/run/systemd/system";
// Where the installers put the unit file and the init script.
constexpr const char* kSystemdUnitDirectory = "/etc/systemd/system/";
constexpr const char* kInitdScriptDirectory = "/etc/init.d/";

// Logs "Getting initialization system type", then "Detected: systemd" when `systemd_directory`
// exists or "Detected: init.d". A failing existence check (other than a missing path) throws.
InitSystemKind DetectInitSystem(const std::string& systemd_directory = kSystemdRuntimeDirectory);

// Inside the trace "Initializing Service Commander." (closed with "Done"): the installer of the
// detected kind.
boost::shared_ptr<lin::IServiceCommander> CreateServiceCommander(
    SServiceCommanderSettings settings, const std::string& systemd_directory = kSystemdRuntimeDirectory);

// Where the installer of `kind` puts the service's file: the unit directory with the unit
// file's name, or the init.d directory with the script's name.
std::string GetInstalledServicePath(InitSystemKind kind, const SServiceCommanderSettings& settings);
