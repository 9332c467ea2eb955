// Which init system runs the host, told by the executable of process 1, and the service manager
// made for it.
//
//   servicemgrlib::GetSystemServiceType();                         // Systemd for /usr/lib/systemd/systemd
//   std::shared_ptr<servicemgrlib::IServiceManager> manager = servicemgrlib::GetServiceManager();
//
// Nothing is cached: every call looks again. No state; any thread.
#pragma once

#include <memory>
#include <string>

#include "agents/nfs/servicemgrlib/service_manager.h"

namespace servicemgrlib {

enum class ESystemServiceType {
    Unknown = 0,
    Systemd = 1,
    InitV = 2,
};

// By the stem of the executable path, as Boost.Filesystem takes it (the last component without
// its last extension): "systemd" or "init", compared exactly; anything else Unknown.
ESystemServiceType SystemServiceTypeFromExecutable(const std::string& executable);

// The type for the target of `exeLink` ("/proc/1/exe"), inside the trace "Resolving service
// type." on "servicemgr". When the process's folder has no command line or the link cannot be
// read, exc::runtime_exc_t "Process with pid [1] was not found.".
ESystemServiceType GetSystemServiceType(const std::string& exeLink = "/proc/1/exe");

// A new CSystemdServiceManager ("systemctl") or CInitVServiceManager ("service"); Unknown raises
// exc::runtime_exc_t "Unknown system service type [0]".
std::shared_ptr<IServiceManager> GetServiceManager(const std::string& exeLink = "/proc/1/exe");

}  // namespace servicemgrlib
