// CNfsMtlCommandsDispatcher: the command dispatcher of kavornfsagent. The
// framework's base answers "Ping" (class "nfs") and "Shutdown" (class "agent");
// this one serves the class "nfs" with its 13 methods over the NFS server
// control (CNfsServer) and the export table keeper (CExportFs), each reading
// its input keys, calling one operation and answering with a succeeded result:
//
//   auto dispatcher = std::make_shared<CNfsMtlCommandsDispatcher>(agent);
//   mtl::CMTLCommandResult::ptr_t result = dispatcher->Dispatch(command);   //
//   never empty
//
// Classes and methods are compared without regard to ASCII case, keys exactly.
// Another class fails with "Unsupported command class: [<class>].", another
// method with "Unsupported command method: [<method>]."; a failing method adds
// its context text ("Failed to export NFS share.",
// ...). Dispatch logs "Failed to execute command [<class>.<method>]" as an
// error on "nfsagent" and answers with a failed result carrying the error's
// full text. Runs on the command loop's thread only; keeps no state between
// commands.
#pragma once

#include <memory>

#include "agents/framework/base_mtl_commands_dispatcher.h"
#include "agents/framework/profile_agent.h"
#include "agents/nfs/nfs_server.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_command_result.h"

namespace nfssupport {
namespace nfsmtl {
namespace interaction {

class CNfsMtlCommandsDispatcher : public CBaseMtlCommandsDispatcher {
public:
    using args_t = mtl::CMTLCommandArgs::ptr_t;
    using result_t = mtl::CMTLCommandResult::ptr_t;

    explicit CNfsMtlCommandsDispatcher(const std::shared_ptr<CNfsAgent>& agent);

    // The base's answer, or the method's; a failure becomes a failed result (see
    // above).
    result_t Dispatch(const mtl::CMTLCommand::ptr_t& command) override;

    // The methods, in the order of their comparison.
    result_t Exit(const args_t& args);
    result_t StartNfsServer(const args_t& args);
    result_t StopNfsServer(const args_t& args);
    result_t RestartNfsServer(const args_t& args);
    // "status": "Starting", "Running", "Stopping", "Stoped" or "Exited".
    result_t GetNfsServerStatus(const args_t& args);
    // "versions": one set of "version" and "support" per protocol version.
    result_t GetNfsServerInfo(const args_t& args);
    // "exportPoints", the running table.
    result_t ListExports(const args_t& args);
    // The whole argument set is one export point ("path", "clients").
    result_t ExportDir(const args_t& args);
    result_t UnexportDir(const args_t& args);
    result_t RemoveClientEntry(const args_t& args);
    result_t ExportAll(const args_t& args);
    result_t UnexportAll(const args_t& args);
    // "since" and "until" optional; "clientsCount" and "clients".
    result_t GetExportStatistics(const args_t& args);

private:
    std::shared_ptr<CNfsAgent> agent_;
};

}  // namespace interaction
}  // namespace nfsmtl

// "versions": per entry in version order a set of "version" ("4.1"; "4"
// for 4.0: major, and the minor when it is not 0) and "support".
mtl::CMTLCommandArgs::ptr_t WriteNfsVersions(const NfsVersionMap& versions);

}  // namespace nfssupport
