// commanders::nfs::CNfsCommander: the service's handle on one NFS agent process. Creating one
// starts "/opt/kavor/tpx/kavornfsagent"; each method sends one command of the class "nfs" over
// the agent line protocol (CAgentCommon) and turns the reply into a typed result; destroying it
// sends "Exit" and shuts the agent process down.
//
//   commanders::nfs::CNfsCommander nfs;
//   nfs.ExportDir("/tank/share", {SNfsClientEntry{"10.0.0.5",
//   commanders::nfs::GetDefaultNfsClientOptions()}});
//
// Every failure reaches the caller as an exception carrying the agent's text ("Command failed
// due to: ...") or the protocol's, with the method's context line on top ("Failed to export
// directory"). A failed command leaves the commander usable; a broken exchange leaves it out of
// step (CAgentCommon), and the owner lets it go. Used by one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "CommonLib/text/date_time.h"
#include "nfs_model/nfs_client_entry.h"
#include "nfs_model/nfs_export_point.h"
#include "service/commanders/agent_common.h"

namespace commanders {
namespace nfs {

// "/opt/kavor/tpx/kavornfsagent".
const std::string& GetNfsAgentPath();

// The agent's log, in BaseLogPath.
constexpr const char* kNfsAgentLogName = "KavorNfsAgent.log";

// The process-wide option map every exported client host gets: empty, so the service always
// exports without options.
const SNfsClientEntry::options_t& GetDefaultNfsClientOptions();

class CNfsCommander : private CAgentCommon {
public:
    // Starts the agent at `executablePath` and waits for its prompt; start failures pass
    // unchanged ("Executable file [...] was not found.", ...).
    explicit CNfsCommander(const std::string& executablePath = GetNfsAgentPath(),
                           const agent_timing_t& timing = agent_timing_t());
    // Shutdown; a failure is logged as "NFS agent shutdown failed due to" with the exception and
    // goes no further. Never throws.
    ~CNfsCommander() override;

    void ExportAll();
    void UnexportAll();
    using CAgentCommon::Exit;
    // The client addresses that authenticated mounts between the two times: "client" of each of
    // the first "clientsCount" elements of "clients".
    std::vector<std::string> GetExportStatistics(const util::CDateTime& since, const util::CDateTime& until);
    void StartNfsServer();
    void StopNfsServer();
    void RestartNfsServer();
    // The agent's status text as it came ("Starting", "Running", "Stopping", "Stoped", "Exited").
    std::string GetNfsServerStatus();
    nfs_export_points_t ListExports();
    void ExportDir(const std::string& path, const std::vector<SNfsClientEntry>& entries);
    void UnexportDir(const std::string& path);
    void RemoveClientEntry(const std::string& path, const std::string& client);

    // Sends "Exit" and ends the agent process (waiting for its own end first, then SIGTERM). An
    // exchange out of step cannot carry "Exit": the agent is then ended at once.
    void Shutdown();

    using CAgentCommon::GetProcess;

private:
    mtl::CMTLCommandArgs::ptr_t Send(const std::string& method, const std::string& argumentsLine);
};

}  // namespace nfs
}  // namespace commanders
