// servicemgrlib: control of a system service (the NFS agent's "nfs-server") whatever init system
// the host runs. IServiceManager is the interface; CSystemdServiceManager (systemctl) and
// CInitVServiceManager (service, chkconfig) implement it, GetServiceManager picks one from process
// 1 (system_service_type.h), and RunServiceCommand is the one runner they all use.
//
//   std::shared_ptr<servicemgrlib::IServiceManager> manager = servicemgrlib::GetServiceManager();
//   manager->Start("nfs-server");                       // nothing when it runs already
//   servicemgrlib::ServiceStatusToString(manager->GetStatus("nfs-server"));   // "Running"
//
//   servicemgrlib::SCommandOutput out = servicemgrlib::RunServiceCommand("systemctl", {"is-active", "x"},
//   false);
//
// Tools run with argument vectors, never through a shell, in the calling thread. Every operation
// but IsRunning adds its context text ("Failed to start service [<name>]", ...) to a failure;
// IsRunning answers false instead of failing. The library keeps no state; its log section is
// "servicemgr".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/logging/log_section.h"

namespace servicemgrlib {

// The texts are what the agent sends; "Stoped" is spelled so.
enum class EServiceStatus : int32_t {
    Starting = 0,
    Running = 1,
    Stopping = 2,
    Stoped = 3,
    Exited = 4,
};

// "Starting", "Running", "Stopping", "Stoped", "Exited"; any other value raises
// exc::runtime_exc_t "Unable to convert service status [<n>] to string".
std::string ServiceStatusToString(EServiceStatus status);

struct SServiceInfo {
    std::string name;
    std::string description;
    EServiceStatus status = EServiceStatus::Stoped;
};

struct SCommandOutput {
    int32_t exitCode = 0;
    std::string stdOut;
    std::string stdErr;
};

class IServiceManager {
public:
    virtual ~IServiceManager();

    virtual void Enable(const std::string& name) = 0;
    virtual void Disable(const std::string& name) = 0;
    // Nothing when IsRunning says it runs.
    virtual void Start(const std::string& name) = 0;
    // Nothing when IsRunning says it does not run.
    virtual void Stop(const std::string& name) = 0;
    virtual void Restart(const std::string& name) = 0;
    virtual void Reload(const std::string& name) = 0;
    // Never fails: a failure to find out counts as not running.
    virtual bool IsRunning(const std::string& name) = 0;
    virtual EServiceStatus GetStatus(const std::string& name) = 0;
    // Here exc::CNotImplExc "Method IServiceManager::ListServices is not implemented.".
    virtual std::vector<SServiceInfo> ListServices();
};

// Runs `tool` (a bare name searched in PATH, or a path) with `arguments` and collects its exit
// code and whole output. With `throwOnError` an exit code other than 0 raises exc::runtime_exc_t
// "Failed to run command [<tool> <arguments>], error code [<code>], error [<stderr>]."; every
// failure gets the trace line "Failed to run command [<tool> <arguments>]".
SCommandOutput RunServiceCommand(const std::string& tool, const std::vector<std::string>& arguments,
                                 bool throwOnError);

// "servicemgr".
logging::log_section_t& service_manager_log();

}  // namespace servicemgrlib
