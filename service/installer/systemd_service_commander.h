// lin::CSystemdServiceCommander: the installer of a host run by systemd (service_commander.h).
//
//   Start / Stop / Restart   systemctl start|stop|restart <name>
//   Install                  cp <unit file> /etc/systemd/system/<file name>; systemctl enable
//                            <name>; systemctl daemon-reload
//   Uninstall                systemctl stop <name>; systemctl disable <name>; systemctl
//                            daemon-reload; rm -f /etc/systemd/system/<file name>
//
// Every step is mandatory: the first failure ends the operation.
#pragma once

#include <string>

#include "service/installer/service_commander.h"

namespace lin {

class CSystemdServiceCommander : public CServiceCommander {
public:
    explicit CSystemdServiceCommander(SServiceCommanderSettings settings);

    void Start() override;
    void Stop() override;
    void Restart() override;
    void Install() override;
    void Uninstall() override;

    // systemctl enable <name> ("Enabling service").
    void Enable();
    // systemctl daemon-reload inside the trace "Daemon reload for systemd".
    void DaemonReload();
    // "/etc/systemd/system/" and the unit file's name.
    std::string GetInstalledUnitPath() const;

private:
    // systemctl <verb> <name>.
    void RunSystemctl(const std::string& verb, const std::string& description);

    const SServiceCommanderSettings settings_;
};

}  // namespace lin
