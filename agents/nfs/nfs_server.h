// nfssupport::CNfsServer: the NFS agent's handle on the host's NFS server - the
// system service "nfs-server", controlled through the service manager of the
// host's init system, and the protocol versions the kernel server has enabled
// ("/proc/fs/nfsd/versions").
//
//   auto server = nfssupport::CNfsServer::Instance();
//   server->Start();                                   // the manager's rule:
//   nothing when it runs NfsVersionMap versions = server->GetVersions();    //
//   3 -> true, 4.1 -> true, 2 -> false, ...
//
// The service operations add no text of their own: failures carry the manager's
// ("Failed to start service [nfs-server]", ...). No lock: the agent uses it
// from its command thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "CommonLib/text/version.h"
#include "agents/nfs/servicemgrlib/service_manager.h"

namespace nfssupport {

// Protocol version to whether the server has it enabled, in ascending version
// order.
using NfsVersionMap = std::map<SVersion, bool>;

class CNfsServer {
public:
    // The service "nfs-server", the manager for the init system of the process
    // behind `exe_link` (servicemgrlib::GetServiceManager, whose failures pass),
    // the versions read from `versions_file`.
    explicit CNfsServer(std::string versions_file = "/proc/fs/nfsd/versions",
                        const std::string& exe_link = "/proc/1/exe");
    // For a manager of the caller's choice.
    CNfsServer(std::shared_ptr<servicemgrlib::IServiceManager> manager, std::string versions_file);

    // The object of the process, made on first use; a failed creation is tried
    // again next time.
    static std::shared_ptr<CNfsServer> Instance();

    void Start();
    void Stop();
    void Restart();
    servicemgrlib::EServiceStatus GetStatus();

    // Reads the first line of the versions file: tokens "+<version>" (enabled) or
    // "-<version>" (disabled), the last of a version winning. Failures, under the
    // trace line "Failed to get NFS versions.": "File [<path>] not found",
    // "Unable to open [<path>]", "Unable to read [<path>]", "Unable to parse NFS
    // version entry [<token>]", "Invalid boolean value in NFS version entry
    // [<token>]" and those of SVersion::Parse. A failed load keeps the previous
    // map.
    void LoadVersions();
    // LoadVersions, then a copy of the map.
    NfsVersionMap GetVersions();

private:
    std::string service_name_ = "nfs-server";
    NfsVersionMap versions_;
    std::shared_ptr<servicemgrlib::IServiceManager> service_manager_;
    std::string versions_file_;
};

}  // namespace nfssupport
