// lin::CSysinitServiceCommander: the installer of a host run by SysV init (service_commander.h).
//
//   Start / Stop / Restart   service <name> start|stop|restart
//   Install                  cp <script> /etc/init.d/<file name>; chmod +x that file;
//                            update-rc.d <name> defaults, and only when that fails
//                            chkconfig --add <name>
//   Uninstall                service <name> stop; chkconfig --del <name> (a failure is kept);
//                            rm -f the installed script; only when chkconfig failed
//                            update-rc.d -f <name> remove
//
// Every other step is mandatory: its failure ends the operation.
#pragma once

#include <string>

#include "service/installer/service_commander.h"

namespace lin {

class CSysinitServiceCommander : public CServiceCommander {
public:
    explicit CSysinitServiceCommander(SServiceCommanderSettings settings);

    void Start() override;
    void Stop() override;
    void Restart() override;
    void Install() override;
    void Uninstall() override;

    // "/etc/init.d/" and the script's name.
    std::string GetInstalledScriptPath() const;

private:
    // service <name> <verb>.
    void RunService(const std::string& verb, const std::string& description);

    const SServiceCommanderSettings settings_;
};

}  // namespace lin
