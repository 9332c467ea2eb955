#include "service/commanders/zfs_commander.h"

#include <exception>

#include "CommonLib/errors/format_message.h"
#include "service/commanders/command_trace.h"
#include "service/tpx_section.h"

namespace commanders {
namespace zfs {
namespace {

const char kCommandClass[] = "zfs";

mtl::CMTLCommandArgs::ptr_t new_args() {
    return mtl::CMTLCommandArgs::Create();
}

std::vector<std::string> string_list(const mtl::CMTLCommandArgs& args, const std::string& key) {
    return *args.GetStringArray(key);
}

SZfsPoolInfo read_pool(const mtl::CMTLCommandArgs& args) {
    SZfsPoolInfo pool;
    pool.name = args.GetString("name");
    pool.devices = string_list(args, "devices");
    pool.usedSize = args.GetUInt64("usedSize");
    pool.freeSize = args.GetUInt64("freeSize");
    pool.capacity = args.GetUInt64("capacity");
    return pool;
}

SZfsSessionInfo read_session(const mtl::CMTLCommandArgs& args) {
    SZfsSessionInfo session;
    session.id = args.GetString("id");
    session.type = args.GetString("type");
    session.status = ZfsSessionStatusFromString(args.GetString("status"));
    session.error = args.GetString("error", std::string());
    return session;
}

}  // namespace

const std::string& GetZfsAgentPath() {
    static const std::string path = "/opt/kavor/tpx/kavorzfsagent";
    return path;
}

SZfsDatasetInfo ReadZfsDatasetRecord(const mtl::CMTLCommandArgs& args) {
    SZfsDatasetInfo dataset;
    dataset.name = args.GetString("name");
    dataset.poolName = args.GetString("poolName");
    dataset.isSnapshot = args.GetBoolean("isSnapshot");
    dataset.usedSpace = args.GetUInt64("usedSpace");
    dataset.availableSpace = args.GetUInt64("availableSpace");
    dataset.compression = args.GetString("compression");
    dataset.dedup = args.GetBoolean("dedup");
    dataset.encryption = args.GetBoolean("encryption");
    dataset.isMounted = args.GetBoolean("isMounted");
    if (!dataset.isSnapshot) {
        const mtl::CMTLCommandArgs::ptr_t nested = args.GetMtlArgs("mountpoint");
        SZfsMountpoint mountpoint;
        mountpoint.type = ZfsMountpointTypeFromString(nested->GetString("type"));
        mountpoint.path = nested->GetString("path");
        mountpoint.activeMountpoints = string_list(*nested, "activeMountpoints");
        dataset.mountpoint = mountpoint;
    }
    return dataset;
}

CZfsCommander::CZfsCommander(const std::string& executablePath, const agent_timing_t& timing)
    : CAgentCommon(executablePath, kZfsAgentLogName, "ZfsAgent", kCommandClass, timing) {}

CZfsCommander::~CZfsCommander() {
    try {
        Shutdown();
    } catch (const std::exception& e) {
        service::tpx_section().error_with_exception("ZFS agent shutdown failed due to", e);
    }
}

mtl::CMTLCommandArgs::ptr_t CZfsCommander::Send(const std::string& method, const std::string& argumentsLine) {
    return ExecuteCommand({CommandElementLine(kCommandClass, method), argumentsLine});
}

mtl::CMTLCommandArgs::ptr_t CZfsCommander::Send(const std::string& method, const mtl::CMTLCommandArgs& args) {
    return Send(method, ArgumentsLine(args));
}

std::vector<SZfsPoolInfo> CZfsCommander::ListPools() {
    return detail::run_traced("List pools", "Failed to get list pools", [&] {
        const auto reply = Send("ListPools", kFixedArgumentsLine);
        const auto elements = reply->GetMtlArgsArray("pools");
        std::vector<SZfsPoolInfo> pools;
        for (const auto& element : *elements) {
            pools.push_back(read_pool(*element));
        }
        return pools;
    });
}

std::vector<SZfsDatasetInfo> CZfsCommander::ListDatasets() {
    return detail::run_traced("List datasets", "Failed to get list datasets", [&] {
        const auto reply = Send("ListDatasets", kFixedArgumentsLine);
        const auto elements = reply->GetMtlArgsArray("datasets");
        std::vector<SZfsDatasetInfo> datasets;
        for (const auto& element : *elements) {
            datasets.push_back(ReadZfsDatasetRecord(*element));
        }
        return datasets;
    });
}

boost::optional<SZfsDatasetInfo> CZfsCommander::GetDatasetInfo(const std::string& datasetName) {
    return detail::run_traced("List datasets", "Failed to get list datasets", [&] {
        auto args = new_args();
        args->SetString("datasetName", datasetName);
        const auto reply = Send("GetDatasetInfo", *args);
        boost::optional<SZfsDatasetInfo> dataset;
        if (reply) {
            dataset = ReadZfsDatasetRecord(*reply);
        }
        return dataset;
    });
}

std::vector<std::string> CZfsCommander::ListSnapshots(const std::string& datasetName) {
    return detail::run_traced("List snapshots", "Failed to get list snapshots", [&] {
        auto args = new_args();
        args->SetString("datasetName", datasetName);
        return string_list(*Send("ListSnapshots", *args), "snapshots");
    });
}

std::vector<std::string> CZfsCommander::ListHolds(const std::string& datasetName,
                                                  const std::string& snapshotName) {
    return detail::run_traced("List holds", "Failed to get list of holds", [&] {
        auto args = new_args();
        args->SetString("datasetName", datasetName);
        args->SetString("snapshotName", snapshotName);
        return string_list(*Send("ListHolds", *args), "holds");
    });
}

void CZfsCommander::CreatePool(const std::string& poolName, const std::vector<std::string>& poolDevices,
                               bool force) {
    detail::run_traced(format_message("Create pool: %1", poolName),
                       format_message("Failed to create pool: %1", poolName), [&] {
                           auto args = new_args();
                           args->SetString("poolName", poolName);
                           args->SetStringArray("poolDevices", poolDevices);
                           args->SetBoolean("force", force);
                           Send("CreatePool", *args);
                       });
}

void CZfsCommander::DestroyPool(const std::string& poolName) {
    detail::run_traced(format_message("Destroy pool: %1", poolName),
                       format_message("Failed to destroy pool: %1", poolName), [&] {
                           auto args = new_args();
                           args->SetString("poolName", poolName);
                           Send("DestroyPool", *args);
                       });
}

void CZfsCommander::CreateDataset(const std::string& datasetName) {
    detail::run_traced(format_message("Create dataset: %1", datasetName),
                       format_message("Failed to create dataset: %1", datasetName), [&] {
                           auto args = new_args();
                           args->SetString("datasetName", datasetName);
                           Send("CreateDataset", *args);
                       });
}

void CZfsCommander::RemoveDataset(const std::string& datasetName) {
    detail::run_traced(format_message("Remove dataset: %1", datasetName),
                       format_message("Failed to remove dataset: %1", datasetName), [&] {
                           auto args = new_args();
                           args->SetString("datasetName", datasetName);
                           Send("RemoveDataset", *args);
                       });
}

void CZfsCommander::MountDataset(const std::string& datasetName, const std::string& path, bool permanent) {
    detail::run_traced(
        format_message("Mount dataset: %1, mount point: %2, is permanent: %3", datasetName, path, permanent),
        format_message("Failed to mount dataset: %1", datasetName), [&] {
            auto args = new_args();
            args->SetString("datasetName", datasetName);
            args->SetString("path", path);
            args->SetBoolean("permanent", permanent);
            Send("MountDataset", *args);
        });
}

void CZfsCommander::UnmountDataset(const std::string& datasetName, const std::string& path) {
    detail::run_traced(format_message("Unmount dataset: %1, mount point: %2", datasetName, path),
                       format_message("Failed to unmount dataset: %1", datasetName), [&] {
                           auto args = new_args();
                           args->SetString("datasetName", datasetName);
                           args->SetString("path", path);
                           Send("UnmountDataset", *args);
                       });
}

void CZfsCommander::UnmountAllDataset() {
    detail::run_traced("Unmount all datasets", "Failed to unmount all datasets",
                       [&] { Send("UnmountAllDataset", *new_args()); });
}

void CZfsCommander::SetDatasetCompression(const std::string& datasetName, const std::string& compression) {
    detail::run_traced(format_message("Set dataset: %1, compression: %2", datasetName, compression),
                       format_message("Failed to set dataset: %1, compression: %2", datasetName, compression),
                       [&] {
                           auto args = new_args();
                           args->SetString("datasetName", datasetName);
                           args->SetString("compression", compression);
                           Send("SetDatasetCompression", *args);
                       });
}

void CZfsCommander::SetDatasetDeduplication(const std::string& datasetName, bool deduplication) {
    detail::run_traced(
        format_message("Set dataset: %1, deduplication: %2", datasetName, deduplication),
        format_message("Failed to set dataset: %1, deduplication: %2", datasetName, deduplication), [&] {
            auto args = new_args();
            args->SetString("datasetName", datasetName);
            args->SetBoolean("deduplication", deduplication);
            Send("SetDatasetDeduplication", *args);
        });
}

void CZfsCommander::SetDatasetMountpoint(const std::string& datasetName, const std::string& path,
                                         const std::string& type) {
    detail::run_traced(
        format_message("Set mount point %1 to dataset: %2, type: %3", path, datasetName, type),
        format_message("Failed to set mount point: %1 to dataset: %2, type: %3", path, datasetName, type),
        [&] {
            auto args = new_args();
            args->SetString("datasetName", datasetName);
            args->SetString("path", path);
            args->SetString("type", type);
            Send("SetDatasetMountpoint", *args);
        });
}

void CZfsCommander::CreateSnapshot(const std::string& datasetName, const std::string& snapshotName) {
    detail::run_traced(
        format_message("Create snapshot: %1, dataset: %2", snapshotName, datasetName),
        format_message("Failed to create snapshot: %1, dataset: %2", snapshotName, datasetName), [&] {
            auto args = new_args();
            args->SetString("datasetName", datasetName);
            args->SetString("snapshotName", snapshotName);
            Send("CreateSnapshot", *args);
        });
}

void CZfsCommander::RemoveSnapshot(const std::string& datasetName, const std::string& snapshotName) {
    detail::run_traced(
        format_message("Remove snapshot: %1, dataset: %2", snapshotName, datasetName),
        format_message("Failed to remove snapshot: %1, dataset: %2", snapshotName, datasetName), [&] {
            auto args = new_args();
            args->SetString("datasetName", datasetName);
            args->SetString("snapshotName", snapshotName);
            Send("RemoveSnapshot", *args);
        });
}

void CZfsCommander::CloneSnapshot(const std::string& sourceDatasetName, const std::string& snapshotName,
                                  const std::string& targetDatasetName) {
    detail::run_traced(format_message("Clone snapshot: %1 from dataset: %2 to dataset: %3", snapshotName,
                                      sourceDatasetName, targetDatasetName),
                       format_message("Failed to clone snapshot: %1 from dataset: %2 to dataset: %3",
                                      snapshotName, sourceDatasetName, targetDatasetName),
                       [&] {
                           auto args = new_args();
                           args->SetString("sourceDatasetName", sourceDatasetName);
                           args->SetString("snapshotName", snapshotName);
                           args->SetString("targetDatasetName", targetDatasetName);
                           Send("CloneSnapshot", *args);
                       });
}

void CZfsCommander::HoldSnapshot(const std::string& datasetName, const std::string& snapshotName,
                                 const std::string& holdName) {
    detail::run_traced(
        format_message("Hold snapshot: %1, dataset: %2, hold name: %3", snapshotName, datasetName, holdName),
        format_message("Failed to hold snapshot: %1, dataset: %2, hold name: %3", snapshotName, datasetName,
                       holdName),
        [&] {
            auto args = new_args();
            args->SetString("datasetName", datasetName);
            args->SetString("snapshotName", snapshotName);
            args->SetString("holdName", holdName);
            Send("HoldSnapshot", *args);
        });
}

void CZfsCommander::ReleaseSnapshot(const std::string& datasetName, const std::string& snapshotName,
                                    const std::string& holdName) {
    detail::run_traced(format_message("Release snapshot: %1, dataset: %2, hold name: %3", snapshotName,
                                      datasetName, holdName),
                       format_message("Failed to release snapshot: %1, dataset: %2, hold name: %3",
                                      snapshotName, datasetName, holdName),
                       [&] {
                           auto args = new_args();
                           args->SetString("datasetName", datasetName);
                           args->SetString("snapshotName", snapshotName);
                           args->SetString("holdName", holdName);
                           Send("ReleaseSnapshot", *args);
                       });
}

void CZfsCommander::RollbackSnapshot(const std::string& datasetName, const std::string& snapshotName) {
    detail::run_traced(
        format_message("Roll back snapshot: %1, dataset: %2", snapshotName, datasetName),
        format_message("Failed to roll back snapshot: %1, dataset: %2", snapshotName, datasetName), [&] {
            auto args = new_args();
            args->SetString("datasetName", datasetName);
            args->SetString("snapshotName", snapshotName);
            Send("RollbackSnapshot", *args);
        });
}

std::string CZfsCommander::TransferSnapshot(const std::string& sourceDatasetName,
                                            const std::string& targetDatasetName,
                                            const std::string& baseSourceSnapshotName,
                                            const std::string& incrementalSourceSnapshotName, bool dryRun) {
    const char* trace =
        "Transfer snapshot: %1 from source dataset: %2 to target dataset: %3, incremental "
        "snapshot name: %4, dryRun: %5";
    const char* failure =
        "Failed to transfer snapshot: %1 from source dataset: %2 to target dataset: %3, "
        "incremental snapshot name: %4, dryRun: %5";
    return detail::run_traced(format_message(trace, baseSourceSnapshotName, sourceDatasetName,
                                             targetDatasetName, incrementalSourceSnapshotName, dryRun),
                              format_message(failure, baseSourceSnapshotName, sourceDatasetName,
                                             targetDatasetName, incrementalSourceSnapshotName, dryRun),
                              [&] {
                                  auto args = new_args();
                                  args->SetString("sourceDatasetName", sourceDatasetName);
                                  args->SetString("baseSourceSnapshotName", baseSourceSnapshotName);
                                  args->SetString("targetDatasetName", targetDatasetName);
                                  if (!incrementalSourceSnapshotName.empty()) {
                                      args->SetString("incrementalSourceSnapshotName",
                                                      incrementalSourceSnapshotName);
                                  }
                                  args->SetBoolean("dryRun", dryRun);
                                  return Send("TransferSnapshot", *args)->GetString("EstimatedSize");
                              });
}

std::string CZfsCommander::SendSnapshot(const std::string& sourceDatasetName,
                                        const std::string& targetDatasetName,
                                        const std::string& baseSourceSnapshotName,
                                        const std::string& incrementalSourceSnapshotName, bool forceRecv) {
    const char* trace =
        "Send snapshot: %1 from source dataset: %2 to target dataset: %3, incremental snapshot name: %4";
    const char* failure =
        "Failed to send snapshot: %1 from source dataset: %2 to target dataset: %3, incremental snapshot "
        "name: %4";
    return detail::run_traced(format_message(trace, baseSourceSnapshotName, sourceDatasetName,
                                             targetDatasetName, incrementalSourceSnapshotName),
                              format_message(failure, baseSourceSnapshotName, sourceDatasetName,
                                             targetDatasetName, incrementalSourceSnapshotName),
                              [&] {
                                  auto args = new_args();
                                  args->SetString("sourceDatasetName", sourceDatasetName);
                                  args->SetString("baseSourceSnapshotName", baseSourceSnapshotName);
                                  args->SetString("targetDatasetName", targetDatasetName);
                                  args->SetBoolean("forceRecv", forceRecv);
                                  if (!incrementalSourceSnapshotName.empty()) {
                                      args->SetString("incrementalSourceSnapshotName",
                                                      incrementalSourceSnapshotName);
                                  }
                                  return Send("SendSnapshot", *args)->GetString("sessionId");
                              });
}

std::pair<uint64_t, uint64_t> CZfsCommander::GetSnapshotSendingStatistics(const std::string& sessionId) {
    return detail::run_traced(
        format_message("Get snapshot sending statistics for sessionId: %1", sessionId),
        format_message("Failed to snapshot sending statistics for sessionId: %1", sessionId), [&] {
            auto args = new_args();
            args->SetString("sessionId", sessionId);
            const auto reply = Send("GetSnapshotSendingStatistics", *args);
            return std::make_pair(reply->GetUInt64("estimateBytes"), reply->GetUInt64("transferredBytes"));
        });
}

uint64_t CZfsCommander::EstimateSnapshotSending(const std::string& sourceDatasetName,
                                                const std::string& baseSourceSnapshotName,
                                                const std::string& incrementalSourceSnapshotName) {
    const char* trace =
        "Estimate snapshot sending: baseSourceSnapshotName: %1, incrementalSourceSnapshotName: %2, "
        "sourceDatasetName: %3";
    const char* failure =
        "Failed to estimate snapshot sending: baseSourceSnapshotName: %1, "
        "incrementalSourceSnapshotName: %2, sourceDatasetName: %3";
    return detail::run_traced(
        format_message(trace, baseSourceSnapshotName, incrementalSourceSnapshotName, sourceDatasetName),
        format_message(failure, baseSourceSnapshotName, incrementalSourceSnapshotName, sourceDatasetName),
        [&] {
            auto args = new_args();
            args->SetString("sourceDatasetName", sourceDatasetName);
            args->SetString("baseSourceSnapshotName", baseSourceSnapshotName);
            args->SetString("incrementalSourceSnapshotName", incrementalSourceSnapshotName);
            return Send("EstimateSnapshotSending", *args)->GetUInt64("estimateBytes");
        });
}

std::vector<SZfsSessionInfo> CZfsCommander::ListSessions() {
    return detail::run_traced("Get sessions list", "Failed to get session list", [&] {
        const auto reply = Send("ListSessions", *new_args());
        const auto elements = reply->GetMtlArgsArray("sessions");
        std::vector<SZfsSessionInfo> sessions;
        for (const auto& element : *elements) {
            sessions.push_back(read_session(*element));
        }
        return sessions;
    });
}

boost::optional<SZfsSessionInfo> CZfsCommander::FindSession(const std::string& sessionId) {
    return detail::run_traced(format_message("Find sessionId: %1", sessionId),
                              format_message("Failed to find session sessionId: %1", sessionId), [&] {
                                  auto args = new_args();
                                  args->SetString("sessionId", sessionId);
                                  const auto reply = Send("FindSession", *args);
                                  boost::optional<SZfsSessionInfo> session;
                                  if (!reply->Contains("id")) {
                                      return session;
                                  }
                                  session = SZfsSessionInfo();
                                  session->id = reply->GetString("id");
                                  session->status = EZfsSessionStatus::Running;
                                  if (reply->Contains("type")) {
                                      session->type = reply->GetString("type");
                                  }
                                  if (reply->Contains("status")) {
                                      session->status =
                                          ZfsSessionStatusFromString(reply->GetString("status"));
                                  }
                                  session->error = reply->GetString("error", std::string());
                                  return session;
                              });
}

void CZfsCommander::StopSession(const std::string& sessionId) {
    detail::run_traced(format_message("Stop session sessionId: %1", sessionId),
                       format_message("Failed to stop session sessionId: %1", sessionId), [&] {
                           auto args = new_args();
                           args->SetString("sessionId", sessionId);
                           Send("StopSession", *args);
                       });
}

void CZfsCommander::Shutdown() {
    ShutdownAgent("ZFS");
}

}  // namespace zfs
}  // namespace commanders
