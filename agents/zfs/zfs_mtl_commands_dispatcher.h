// CZfsMtlCommandsDispatcher: the command dispatcher of kavorzfsagent. The framework's base
// answers "Ping" and "Shutdown"; this one serves the class "zfs" with its 29 methods over the ZFS
// model (pools, datasets, snapshots, send sessions), each reading its input keys, calling the
// model and answering with a succeeded result:
//
//   auto dispatcher = std::make_shared<CZfsMtlCommandsDispatcher>(agent);
//   mtl::CMTLCommandResult::ptr_t result = dispatcher->Dispatch(command);   // never empty
//
// Classes and methods are compared without regard to ASCII case, keys exactly. A failing method
// adds its context text ("Failed to create ZFS pool.", ...) as a trace line; Dispatch writes the
// warning "Failed to execute command [<class>.<method>]" to "zfsagent" and answers with a failed
// result carrying the error's full text. Unknown ids of "StopSession" and
// "GetSnapshotSendingStatistics" are answered "Not found", without context or warning.
// Runs on the command loop's thread only; keeps no state between commands.
#pragma once

#include <memory>
#include <vector>

#include "agents/framework/base_mtl_commands_dispatcher.h"
#include "agents/framework/profile_agent.h"
#include "agents/zfs/session.h"
#include "agents/zfs/zfs_dataset_info.h"
#include "agents/zfs/zfs_pool.h"
#include "mtl/mtl_command.h"
#include "mtl/mtl_command_args.h"
#include "mtl/mtl_command_result.h"

namespace zfssupport {
namespace zfsmtl {
namespace interaction {

class CZfsMtlCommandsDispatcher : public CBaseMtlCommandsDispatcher {
public:
    using args_t = mtl::CMTLCommandArgs::ptr_t;
    using result_t = mtl::CMTLCommandResult::ptr_t;

    explicit CZfsMtlCommandsDispatcher(const std::shared_ptr<CZfsAgent>& agent);

    // The base's answer, or the method's; a failure becomes a failed result (see above).
    result_t Dispatch(const mtl::CMTLCommand::ptr_t& command) override;

    // The methods, one per command method, in the order of their comparison.
    result_t CreatePool(const args_t& args);
    result_t DestroyPool(const args_t& args);
    result_t ListPools(const args_t& args);
    result_t CreateDataset(const args_t& args);
    result_t RemoveDataset(const args_t& args);
    result_t MountDataset(const args_t& args);
    result_t UnmountDataset(const args_t& args);
    result_t UnmountAllDataset(const args_t& args);
    result_t ListDatasets(const args_t& args);
    result_t GetDatasetInfo(const args_t& args);
    result_t SetDatasetCompression(const args_t& args);
    result_t SetDatasetDeduplication(const args_t& args);
    result_t SetDatasetMountpoint(const args_t& args);
    result_t CreateSnapshot(const args_t& args);
    result_t RemoveSnapshot(const args_t& args);
    result_t ListSnapshots(const args_t& args);
    result_t CloneSnapshot(const args_t& args);
    result_t HoldSnapshot(const args_t& args);
    result_t ReleaseSnapshot(const args_t& args);
    result_t ListHolds(const args_t& args);
    result_t RollbackSnapshot(const args_t& args);
    result_t TransferSnapshot(const args_t& args);
    result_t SendSnapshot(const args_t& args);
    result_t GetSnapshotSendingStatistics(const args_t& args);
    result_t EstimateSnapshotSending(const args_t& args);
    result_t ListSessions(const args_t& args);
    result_t FindSession(const args_t& args);
    result_t StopSession(const args_t& args);
    result_t Exit(const args_t& args);

    // Re-arms the agent's idle timer with "operationTimeoutSec" (seconds) when the arguments
    // hold it, else with the default time-out. No method calls it: only "Ping" re-arms.
    void ResetIdleTimer(const args_t& args);

    // The records as result arguments: "name", "devices", "usedSize", "freeSize", "capacity" /
    // "name", "poolName", "isSnapshot", "usedSpace", "availableSpace", "compression", "dedup",
    // "encryption", "isMounted" and, but for snapshots, "mountpoint" ("type", "path",
    // "activeMountpoints") / "id" (no braces), "type", "status" / "estimateBytes",
    // "transferredBytes".
    static args_t WriteZfsPool(const SZfsPoolInfo& pool);
    static args_t WriteZfsDataset(const SZfsDatasetInfo& dataset);
    static args_t WriteSession(CSession& session);
    static args_t WriteSendStatistics(const std::pair<uint64_t, uint64_t>& statistics);

    // The dataset records of the pool named exactly `pool_name`, in its order, or with an empty
    // name of every pool, pools in listing order; only the pools reported on are walked.
    static std::vector<SZfsDatasetInfo> ListAllZfsDatasets(const std::string& pool_name);

private:
    std::shared_ptr<CZfsAgent> agent_;
};

}  // namespace interaction
}  // namespace zfsmtl
}  // namespace zfssupport
