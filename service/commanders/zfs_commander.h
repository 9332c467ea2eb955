// commanders::zfs::CZfsCommander: the service's client of the ZFS agent. Creating one starts
// "/opt/kavor/tpx/kavorzfsagent"; each of its 29 methods sends one command of the class "zfs"
// over the agent line protocol (CAgentCommon) and turns the reply into a plain value; destroying
// it sends "Exit" and shuts the agent process down.
//
//   commanders::zfs::CZfsCommander zfs;
//   zfs.CreateDataset("tank/share");
//   const auto info = zfs.GetDatasetInfo("tank/share");   // info->mountpoint->path
//
// Every failure is an exception carrying, from the inside out, the cause (the agent's text in
// "Command failed due to: ...", a protocol text, or an argument key's text) and the method's
// context line ("Failed to create dataset: tank/share"). A failed command leaves the commander
// usable; a broken exchange leaves it out of step (CAgentCommon), and its owner lets it go. The
// storage operation that creates a commander is its only user: no lock.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include "service/commanders/agent_common.h"
#include "service/commanders/zfs_dataset_info.h"
#include "service/commanders/zfs_pool_info.h"
#include "service/commanders/zfs_session_info.h"

namespace commanders {
namespace zfs {

// "/opt/kavor/tpx/kavorzfsagent".
const std::string& GetZfsAgentPath();

// The agent's log, in BaseLogPath.
constexpr const char* kZfsAgentLogName = "KavorZfsAgent.log";

class CZfsCommander : private CAgentCommon {
public:
    // Starts the agent at `executablePath` and waits for its prompt; start failures pass
    // unchanged ("Executable file [...] was not found.", ...).
    explicit CZfsCommander(const std::string& executablePath = GetZfsAgentPath(),
                           const agent_timing_t& timing = agent_timing_t());
    // Shutdown; a failure is logged as "ZFS agent shutdown failed due to" with the exception and
    // goes no further. Never throws.
    ~CZfsCommander() override;

    using CAgentCommon::Exit;
    std::vector<SZfsPoolInfo> ListPools();
    std::vector<SZfsDatasetInfo> ListDatasets();
    // The agent fails the command for a dataset that does not exist.
    boost::optional<SZfsDatasetInfo> GetDatasetInfo(const std::string& datasetName);
    std::vector<std::string> ListSnapshots(const std::string& datasetName);
    std::vector<std::string> ListHolds(const std::string& datasetName, const std::string& snapshotName);
    void CreatePool(const std::string& poolName, const std::vector<std::string>& poolDevices, bool force);
    void DestroyPool(const std::string& poolName);
    void CreateDataset(const std::string& datasetName);
    void RemoveDataset(const std::string& datasetName);
    void MountDataset(const std::string& datasetName, const std::string& path, bool permanent);
    void UnmountDataset(const std::string& datasetName, const std::string& path);
    void UnmountAllDataset();
    void SetDatasetCompression(const std::string& datasetName, const std::string& compression);
    void SetDatasetDeduplication(const std::string& datasetName, bool deduplication);
    // `type` as ZfsMountpointTypeToString writes it.
    void SetDatasetMountpoint(const std::string& datasetName, const std::string& path,
                              const std::string& type);
    void CreateSnapshot(const std::string& datasetName, const std::string& snapshotName);
    void RemoveSnapshot(const std::string& datasetName, const std::string& snapshotName);
    void CloneSnapshot(const std::string& sourceDatasetName, const std::string& snapshotName,
                       const std::string& targetDatasetName);
    void HoldSnapshot(const std::string& datasetName, const std::string& snapshotName,
                      const std::string& holdName);
    void ReleaseSnapshot(const std::string& datasetName, const std::string& snapshotName,
                         const std::string& holdName);
    void RollbackSnapshot(const std::string& datasetName, const std::string& snapshotName);
    // The agent's "EstimatedSize". An empty incremental name is not sent.
    std::string TransferSnapshot(const std::string& sourceDatasetName, const std::string& targetDatasetName,
                                 const std::string& baseSourceSnapshotName,
                                 const std::string& incrementalSourceSnapshotName, bool dryRun);
    // Starts a send session on the agent; returns its id. An empty incremental name is not sent.
    std::string SendSnapshot(const std::string& sourceDatasetName, const std::string& targetDatasetName,
                             const std::string& baseSourceSnapshotName,
                             const std::string& incrementalSourceSnapshotName, bool forceRecv);
    // Estimated bytes first, transferred bytes second.
    std::pair<uint64_t, uint64_t> GetSnapshotSendingStatistics(const std::string& sessionId);
    // The incremental name is sent also when empty.
    uint64_t EstimateSnapshotSending(const std::string& sourceDatasetName,
                                     const std::string& baseSourceSnapshotName,
                                     const std::string& incrementalSourceSnapshotName);
    std::vector<SZfsSessionInfo> ListSessions();
    // Empty for a session the agent does not hold; a reply with "id" alone is a running session.
    boost::optional<SZfsSessionInfo> FindSession(const std::string& sessionId);
    void StopSession(const std::string& sessionId);

    // Sends "Exit" and ends the agent process (waiting for its own end first, then SIGTERM). An
    // exchange out of step cannot carry "Exit": the agent is then ended at once.
    void Shutdown();

    using CAgentCommon::GetProcess;

private:
    mtl::CMTLCommandArgs::ptr_t Send(const std::string& method, const std::string& argumentsLine);
    mtl::CMTLCommandArgs::ptr_t Send(const std::string& method, const mtl::CMTLCommandArgs& args);
};

// The record under these keys: "name", "poolName", "isSnapshot", "usedSpace", "availableSpace",
// "compression", "dedup", "encryption", "isMounted", and for a dataset that is not a snapshot
// "mountpoint" ("type", "path", "activeMountpoints"). Every key read is required.
SZfsDatasetInfo ReadZfsDatasetRecord(const mtl::CMTLCommandArgs& args);

}  // namespace zfs
}  // namespace commanders
