// servicemgrlib::CInitVServiceManager: IServiceManager over SysV init's "service NAME ACTION" and
// "chkconfig NAME on|off". The status query's exit code decides: 0 running, 1 to 3 stopped,
// anything else a failure.
//
//   servicemgrlib::CInitVServiceManager sysv("service");
//   sysv.Start("nfs-server");   // "service nfs-server start" unless it runs
//
// Reload and ListServices raise exc::CNotImplExc ("Method CInitVServiceManager::Reload is not
// implemented.") under their context texts. No state; any thread.
#pragma once

#include <string>
#include <vector>

#include "agents/nfs/servicemgrlib/service_manager.h"

namespace servicemgrlib {

class CInitVServiceManager : public IServiceManager {
public:
    explicit CInitVServiceManager(std::string tool = "service");

    void Enable(const std::string& name) override;
    void Disable(const std::string& name) override;
    void Start(const std::string& name) override;
    void Stop(const std::string& name) override;
    void Restart(const std::string& name) override;
    void Reload(const std::string& name) override;
    bool IsRunning(const std::string& name) override;
    // Exit code 4 and above (or below 0) raises "Failed to get service [<name>] status, error code
    // [<code>], error [<stderr>]."; every failure gets "Failed to get InitV service [<name>] status".
    EServiceStatus GetStatus(const std::string& name) override;
    std::vector<SServiceInfo> ListServices() override;

private:
    std::string tool_;
};

}  // namespace servicemgrlib
