#include "agents/zfs/zfs_mtl_commands_dispatcher.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/text/guid.h"
#include "CommonLib/threads/stop_evt.h"
#include "agents/framework/agent_log_sections.h"
#include "agents/framework/mtl_command_methods.h"
#include "agents/zfs/session_list.h"
#include "agents/zfs/snapshot_send_session.h"
#include "agents/zfs/zfs_dataset_ref.h"
#include "agents/zfs/zfs_mountpoint.h"
#include "agents/zfs/zfs_snapshot.h"

namespace zfssupport {
namespace zfsmtl {
namespace interaction {
namespace {

using args_t = CZfsMtlCommandsDispatcher::args_t;
using result_t = CZfsMtlCommandsDispatcher::result_t;

// The answer to an unknown session id: a plain failure, without context text or warning.
result_t not_found() {
    return mtl::CMTLCommandResult::CreateFailed(std::runtime_error("Not found"));
}

guid::guid_t session_id(const args_t& args) {
    return guid::guid_t(args->GetString("sessionId"));
}

// The methods in the order in which their names are compared.
const method_entry_t<CZfsMtlCommandsDispatcher> kMethods[] = {
    {"CreatePool", &CZfsMtlCommandsDispatcher::CreatePool},
    {"DestroyPool", &CZfsMtlCommandsDispatcher::DestroyPool},
    {"ListPools", &CZfsMtlCommandsDispatcher::ListPools},
    {"CreateDataset", &CZfsMtlCommandsDispatcher::CreateDataset},
    {"RemoveDataset", &CZfsMtlCommandsDispatcher::RemoveDataset},
    {"MountDataset", &CZfsMtlCommandsDispatcher::MountDataset},
    {"UnmountDataset", &CZfsMtlCommandsDispatcher::UnmountDataset},
    {"UnmountAllDataset", &CZfsMtlCommandsDispatcher::UnmountAllDataset},
    {"ListDatasets", &CZfsMtlCommandsDispatcher::ListDatasets},
    {"GetDatasetInfo", &CZfsMtlCommandsDispatcher::GetDatasetInfo},
    {"SetDatasetCompression", &CZfsMtlCommandsDispatcher::SetDatasetCompression},
    {"SetDatasetDeduplication", &CZfsMtlCommandsDispatcher::SetDatasetDeduplication},
    {"SetDatasetMountpoint", &CZfsMtlCommandsDispatcher::SetDatasetMountpoint},
    {"CreateSnapshot", &CZfsMtlCommandsDispatcher::CreateSnapshot},
    {"RemoveSnapshot", &CZfsMtlCommandsDispatcher::RemoveSnapshot},
    {"ListSnapshots", &CZfsMtlCommandsDispatcher::ListSnapshots},
    {"CloneSnapshot", &CZfsMtlCommandsDispatcher::CloneSnapshot},
    {"HoldSnapshot", &CZfsMtlCommandsDispatcher::HoldSnapshot},
    {"ReleaseSnapshot", &CZfsMtlCommandsDispatcher::ReleaseSnapshot},
    {"ListHolds", &CZfsMtlCommandsDispatcher::ListHolds},
    {"RollbackSnapshot", &CZfsMtlCommandsDispatcher::RollbackSnapshot},
    {"TransferSnapshot", &CZfsMtlCommandsDispatcher::TransferSnapshot},
    {"SendSnapshot", &CZfsMtlCommandsDispatcher::SendSnapshot},
    {"GetSnapshotSendingStatistics", &CZfsMtlCommandsDispatcher::GetSnapshotSendingStatistics},
    {"EstimateSnapshotSending", &CZfsMtlCommandsDispatcher::EstimateSnapshotSending},
    {"ListSessions", &CZfsMtlCommandsDispatcher::ListSessions},
    {"FindSession", &CZfsMtlCommandsDispatcher::FindSession},
    {"StopSession", &CZfsMtlCommandsDispatcher::StopSession},
    {"Exit", &CZfsMtlCommandsDispatcher::Exit},
};

}  // namespace

CZfsMtlCommandsDispatcher::CZfsMtlCommandsDispatcher(const std::shared_ptr<CZfsAgent>& agent)
    : CBaseMtlCommandsDispatcher(agent), agent_(agent) {}

result_t CZfsMtlCommandsDispatcher::Dispatch(const mtl::CMTLCommand::ptr_t& command) {
    return DispatchToMethods(*this, kMethods, command);
}

// ---- Pools ---------------------------------------------------------------------------------

result_t CZfsMtlCommandsDispatcher::CreatePool(const args_t& args) {
    return with_context("Failed to create ZFS pool.", [&] {
        const std::string name = args->GetString("poolName");
        const auto devices = args->GetStringArray("poolDevices");
        const bool force = args->GetBoolean("force");
        CreateZfsPool(name, std::vector<std::string>(devices->begin(), devices->end()), force);
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::DestroyPool(const args_t& args) {
    return with_context("Failed to destroy ZFS pool.", [&] {
        DestroyZfsPool(args->GetString("poolName"));
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::ListPools(const args_t&) {
    return with_context("Failed to get ZFS pools.", [&] {
        const auto pools = boost::make_shared<std::vector<args_t>>();
        // The answer has no datasets: they are not read.
        SZfsPoolInfoParts parts;
        parts.datasets = false;
        for (const SZfsPoolInfo& pool : CollectZfsPoolsInfo(std::string(), parts)) {
            program_log().message("Found ZFS pool with name [%1].", pool.name);
            pools->push_back(WriteZfsPool(pool));
        }
        const args_t out = mtl::CMTLCommandArgs::Create();
        out->SetMtlArgsArray("pools", pools);
        return succeeded(out);
    });
}

// ---- Datasets ------------------------------------------------------------------------------

result_t CZfsMtlCommandsDispatcher::CreateDataset(const args_t& args) {
    return with_context("Failed to create ZFS dataset.", [&] {
        CreateZfsDataset(args->GetString("datasetName"));
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::RemoveDataset(const args_t& args) {
    return with_context("Failed to remove ZFS dataset.", [&] {
        RemoveZfsDataset(args->GetString("datasetName"));
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::MountDataset(const args_t& args) {
    return with_context("Failed to mount ZFS dataset.", [&] {
        const std::string name = args->GetString("datasetName");
        const std::string path = args->GetString("path");
        const bool permanent = args->GetBoolean("permanent", false);
        FindZfsDataset(name).dataset->Mount(path, permanent);
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::UnmountDataset(const args_t& args) {
    return with_context("Failed to unmount ZFS dataset.", [&] {
        const std::string name = args->GetString("datasetName");
        const std::string path = args->GetString("path");
        FindZfsDataset(name).dataset->Unmount(path);
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::UnmountAllDataset(const args_t& args) {
    return with_context("Failed to unmount ZFS dataset.", [&] {
        FindZfsDataset(args->GetString("datasetName")).dataset->UnmountAll();
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::ListDatasets(const args_t& args) {
    return with_context("Failed to get ZFS datasets.", [&] {
        const std::string pool = args->GetString("poolName", std::string());
        const auto datasets = boost::make_shared<std::vector<args_t>>();
        for (const SZfsDatasetInfo& dataset : ListAllZfsDatasets(pool)) {
            program_log().message("Found ZFS dataset with name [%1].", dataset.name);
            datasets->push_back(WriteZfsDataset(dataset));
        }
        const args_t out = mtl::CMTLCommandArgs::Create();
        out->SetMtlArgsArray("datasets", datasets);
        return succeeded(out);
    });
}

result_t CZfsMtlCommandsDispatcher::GetDatasetInfo(const args_t& args) {
    return with_context("Failed to get ZFS dataset info.", [&] {
        return succeeded(WriteZfsDataset(FindZfsDataset(args->GetString("datasetName")).dataset->GetInfo()));
    });
}

result_t CZfsMtlCommandsDispatcher::SetDatasetCompression(const args_t& args) {
    return with_context("Failed to set ZFS dataset compression.", [&] {
        const std::string name = args->GetString("datasetName");
        const std::string compression = args->GetString("compression");
        FindZfsDataset(name).dataset->SetCompression(compression);
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::SetDatasetDeduplication(const args_t& args) {
    return with_context("Failed to set ZFS dataset deduplication.", [&] {
        const std::string name = args->GetString("datasetName");
        const bool on = args->GetBoolean("deduplication");
        FindZfsDataset(name).dataset->SetDeduplication(on);
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::SetDatasetMountpoint(const args_t& args) {
    return with_context("Failed to set ZFS dataset mountpoint.", [&] {
        const std::string name = args->GetString("datasetName");
        const std::string path = args->GetString("path");
        const std::string type = args->GetString("type");
        const SZfsDatasetRef ref = FindZfsDataset(name);
        ref.dataset->SetMountpoint(ZfsMountpointTypeFromString(type), path);
        return succeeded();
    });
}

// ---- Snapshots -----------------------------------------------------------------------------

result_t CZfsMtlCommandsDispatcher::CreateSnapshot(const args_t& args) {
    return with_context("Failed to create ZFS snapshot.", [&] {
        const std::string dataset = args->GetString("datasetName");
        const std::string snapshot = args->GetString("snapshotName");
        CZfsSnapshot::Create(dataset, snapshot);
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::RemoveSnapshot(const args_t& args) {
    return with_context("Failed to remove ZFS snapshot.", [&] {
        const std::string dataset = args->GetString("datasetName");
        const std::string snapshot = args->GetString("snapshotName");
        CZfsSnapshot::Remove(dataset, snapshot);
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::ListSnapshots(const args_t& args) {
    return with_context("Failed to get ZFS snapshots.", [&] {
        const std::string dataset = args->GetString("datasetName");
        const std::vector<std::string> names = FindZfsDatasetSnapshots(dataset);
        for (const std::string& name : names) {
            program_log().message("Found ZFS snapshot with name [%1] for dataset [%2].", name, dataset);
        }
        const args_t out = mtl::CMTLCommandArgs::Create();
        out->SetStringArray("snapshots", names);
        return succeeded(out);
    });
}

result_t CZfsMtlCommandsDispatcher::CloneSnapshot(const args_t& args) {
    return with_context("Failed to clone ZFS snapshot.", [&] {
        const std::string source = args->GetString("sourceDatasetName");
        const std::string snapshot = args->GetString("snapshotName");
        const std::string target = args->GetString("targetDatasetName");
        CZfsSnapshot::Clone(source, snapshot, target);
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::HoldSnapshot(const args_t& args) {
    return with_context("Failed to hold ZFS snapshot.", [&] {
        const std::string tag = args->GetString("holdName");
        const std::string dataset = args->GetString("datasetName");
        const std::string snapshot = args->GetString("snapshotName");
        CZfsSnapshot::Hold(tag, dataset, snapshot);
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::ReleaseSnapshot(const args_t& args) {
    return with_context("Failed to release ZFS snapshot.", [&] {
        const std::string tag = args->GetString("holdName");
        const std::string dataset = args->GetString("datasetName");
        const std::string snapshot = args->GetString("snapshotName");
        CZfsSnapshot::Release(tag, dataset, snapshot);
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::ListHolds(const args_t& args) {
    return with_context("Failed to list ZFS snapshot holds.", [&] {
        const std::string dataset = args->GetString("datasetName");
        const std::string snapshot = args->GetString("snapshotName");
        const args_t out = mtl::CMTLCommandArgs::Create();
        out->SetStringArray("holds", CZfsSnapshot::GetHolds(dataset, snapshot));
        return succeeded(out);
    });
}

result_t CZfsMtlCommandsDispatcher::RollbackSnapshot(const args_t& args) {
    return with_context("Failed to rollback ZFS snapshot.", [&] {
        const std::string dataset = args->GetString("datasetName");
        const std::string snapshot = args->GetString("snapshotName");
        CZfsSnapshot::Rollback(dataset, snapshot);
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::TransferSnapshot(const args_t& args) {
    return with_context("Failed to transfer ZFS snapshot.", [&]() -> result_t {
        const std::string source = args->GetString("sourceDatasetName");
        const std::string base = args->GetString("baseSourceSnapshotName");
        const std::string incremental = args->GetString("incrementalSourceSnapshotName", std::string());
        const std::string target = args->GetString("targetDatasetName");
        const bool dry_run = args->GetBoolean("dryRun", false);
        CZfsSnapshot::Transfer(source, base, incremental, target, dry_run);
    });
}

// ---- Send sessions -------------------------------------------------------------------------

result_t CZfsMtlCommandsDispatcher::SendSnapshot(const args_t& args) {
    return with_context("Failed to send ZFS snapshot.", [&] {
        const std::string source = args->GetString("sourceDatasetName");
        const std::string base = args->GetString("baseSourceSnapshotName");
        const std::string incremental = args->GetString("incrementalSourceSnapshotName", std::string());
        const std::string target = args->GetString("targetDatasetName");
        const bool force = args->GetBoolean("forceRecv", false);
        const auto session = CZfsSnapshot::SendSnapshot(source, base, incremental, target, force);
        const args_t out = mtl::CMTLCommandArgs::Create();
        out->SetString("sessionId", session->GetId().ToAStringNoBraces());
        return succeeded(out);
    });
}

result_t CZfsMtlCommandsDispatcher::GetSnapshotSendingStatistics(const args_t& args) {
    return with_context("Failed to get ZFS snapshot sending statistics.", [&] {
        const auto session = SessionList::Instance().Find(session_id(args));
        if (!session) {
            return not_found();
        }
        const auto& send = dynamic_cast<const backup::CSnapshotSendSession&>(*session);
        return succeeded(WriteSendStatistics(send.GetStatistics()));
    });
}

result_t CZfsMtlCommandsDispatcher::EstimateSnapshotSending(const args_t& args) {
    return with_context("Failed to estimate ZFS snapshot sending.", [&] {
        const std::string source = args->GetString("sourceDatasetName");
        const std::string base = args->GetString("baseSourceSnapshotName");
        const std::string incremental = args->GetString("incrementalSourceSnapshotName", std::string());
        const args_t out = mtl::CMTLCommandArgs::Create();
        out->SetUInt64("estimateBytes", CZfsSnapshot::EstimateSendSize(source, base, incremental));
        return succeeded(out);
    });
}

result_t CZfsMtlCommandsDispatcher::ListSessions(const args_t&) {
    return with_context("Failed to list sessions.", [&] {
        const auto sessions = boost::make_shared<std::vector<args_t>>();
        for (const auto& session : SessionList::Instance().List()) {
            program_log().message("Found session [%1] with type [%2].", session->GetId().ToAStringNoBraces(),
                                  SSessionTypeToString(session->GetType()));
            sessions->push_back(WriteSession(*session));
        }
        const args_t out = mtl::CMTLCommandArgs::Create();
        out->SetMtlArgsArray("sessions", sessions);
        return succeeded(out);
    });
}

result_t CZfsMtlCommandsDispatcher::FindSession(const args_t& args) {
    return with_context("Failed to find session.", [&] {
        const auto session = SessionList::Instance().Find(session_id(args));
        return session ? succeeded(WriteSession(*session)) : succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::StopSession(const args_t& args) {
    return with_context("Failed to stop session.", [&] {
        const auto session = SessionList::Instance().Find(session_id(args));
        if (!session) {
            return not_found();
        }
        session->Stop();
        return succeeded();
    });
}

result_t CZfsMtlCommandsDispatcher::Exit(const args_t&) {
    return with_context("Failed to stop ZFS agent.", [&] {
        synch::GetAppStopEvt().Signal();
        return succeeded();
    });
}

void CZfsMtlCommandsDispatcher::ResetIdleTimer(const args_t& args) {
    if (args && args->Contains("operationTimeoutSec")) {
        agent_->ResetIdleTimer(args->GetInt64("operationTimeoutSec"));
    } else {
        agent_->ResetIdleTimer();
    }
}

// ---- Writers -------------------------------------------------------------------------------

args_t CZfsMtlCommandsDispatcher::WriteZfsPool(const SZfsPoolInfo& pool) {
    const args_t out = mtl::CMTLCommandArgs::Create();
    out->SetString("name", pool.name);
    out->SetStringArray("devices", pool.devices);
    out->SetUInt64("usedSize", pool.usedSize);
    out->SetUInt64("freeSize", pool.freeSize);
    out->SetUInt64("capacity", pool.capacity);
    return out;
}

args_t CZfsMtlCommandsDispatcher::WriteZfsDataset(const SZfsDatasetInfo& dataset) {
    const args_t out = mtl::CMTLCommandArgs::Create();
    out->SetString("name", dataset.name);
    out->SetString("poolName", dataset.poolName);
    out->SetBoolean("isSnapshot", dataset.isSnapshot);
    out->SetUInt64("usedSpace", dataset.usedSpace);
    out->SetUInt64("availableSpace", dataset.availableSpace);
    out->SetString("compression", dataset.compression);
    out->SetBoolean("dedup", dataset.dedup);
    out->SetBoolean("encryption", dataset.encryption);
    out->SetBoolean("isMounted", dataset.isMounted);
    if (!dataset.isSnapshot) {
        const args_t mountpoint = mtl::CMTLCommandArgs::Create();
        mountpoint->SetString("type", ZfsMountpointTypeToString(dataset.mountpoint.type));
        mountpoint->SetString("path", dataset.mountpoint.path);
        mountpoint->SetStringArray("activeMountpoints", dataset.mountpoint.activeMountpoints);
        out->SetMtlArgs("mountpoint", mountpoint);
    }
    return out;
}

args_t CZfsMtlCommandsDispatcher::WriteSession(CSession& session) {
    const args_t out = mtl::CMTLCommandArgs::Create();
    out->SetString("id", session.GetId().ToAStringNoBraces());
    out->SetString("type", SSessionTypeToString(session.GetType()));
    const SSessionStatus status = session.GetStatus();
    out->SetString("status", SSessionStatusToString(status));
    // Why a send failed, as its pipeline told it (the receive's "cannot receive ..." lines).
    const auto* send = dynamic_cast<const backup::CSnapshotSendSession*>(&session);
    if (status == SSessionStatus::Failed && send != nullptr) {
        const std::string error = send->GetErrorText();
        if (!error.empty()) {
            out->SetString("error", error);
        }
    }
    return out;
}

args_t CZfsMtlCommandsDispatcher::WriteSendStatistics(const std::pair<uint64_t, uint64_t>& statistics) {
    const args_t out = mtl::CMTLCommandArgs::Create();
    out->SetUInt64("estimateBytes", statistics.first);
    out->SetUInt64("transferredBytes", statistics.second);
    return out;
}

std::vector<SZfsDatasetInfo> CZfsMtlCommandsDispatcher::ListAllZfsDatasets(const std::string& pool_name) {
    // Every record of a pool has that pool's name: the named pool alone is walked, once, and
    // neither its sizes nor its devices are read.
    SZfsPoolInfoParts parts;
    parts.sizes = false;
    parts.devices = false;
    std::vector<SZfsDatasetInfo> datasets;
    for (const SZfsPoolInfo& pool : CollectZfsPoolsInfo(pool_name, parts)) {
        datasets.insert(datasets.end(), pool.datasets.begin(), pool.datasets.end());
    }
    return datasets;
}

}  // namespace interaction
}  // namespace zfsmtl
}  // namespace zfssupport
