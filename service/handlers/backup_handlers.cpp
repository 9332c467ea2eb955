// The handlers of the methods that take, list, remove and restore backups, copy a share to a
// loop target and list sessions.
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/runtime_exc.h"
#include "service/database/session_info.h"
#include "service/database/snapshot_info.h"
#include "service/handlers/handler_clock.h"
#include "service/handlers/handler_frame.h"
#include "service/handlers/handlers.h"
#include "service/storage/share_lock.h"
#include "service/storage/storage_manager.h"
#include "service/storage/storage_sync.h"
#include "service/tpx_section.h"

namespace handlers {
namespace {

using detail::handler_frame_t;

}  // namespace

void HandleCreateBackup(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
    std::string dataset;
    std::string snapshot;
    bool notify = false;
    handler_frame_t("Create backup", out)
        .run(
            [&] {
                dataset = in.GetMultibyte("dataset");
                snapshot = in.GetMultibyte("snapshot");
                notify = in.HasArgument("notify") ? in.GetBool("notify") : false;
                service::tpx_section().message("Create snapshot %1 for dataset %2", snapshot, dataset);
                // The share's dataset stays the one looked up (a restore moves it) until the backup is taken.
                const storage::share_names_guard_t names({dataset});
                const SShareInfo share = storage::GetShare(dataset);
                boost::optional<SSnapshotInfo> created;
                const SSessionInfo session =
                    storage::CreateSnapshot(dataset, share.zfsDataset, snapshot, created);
                if (!created) {
                    throw exc::runtime_exc_t("Snapshot %1 does not exist", snapshot);
                }
                out.SetUInt64("sequenceNumber", session.seqNumber);
                out.SetMultibyte("snapshotInfo", SnapshotInfoToXml(*created));
            },
            [&](const std::string& what) {
                return format_positional("Failed to create backup %1 for dataset %2 due to: %3", snapshot,
                                         dataset, what);
            },
            [&] {
                if (notify) {
                    storage::NotifyHqsAboutNewSnapshot(dataset);
                }
            });
}

void HandleRemoveBackup(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
    std::string dataset;
    std::string snapshot;
    bool notify = false;
    boost::optional<SSnapshotInfo> removed;
    handler_frame_t("Remove backup", out)
        .run(
            [&] {
                dataset = in.GetMultibyte("dataset");
                snapshot = in.GetMultibyte("snapshot");
                notify = in.HasArgument("notify") ? in.GetBool("notify") : false;
                service::tpx_section().message("Remove snapshot %1 for dataset %2", snapshot, dataset);
                storage::GetShare(dataset);
                removed = storage::RemoveSnapshot(dataset, snapshot);
                out.SetMultibyte("snapshotInfo", SnapshotInfoToXml(*removed));
            },
            [&](const std::string& what) {
                return format_positional("Failed to remove backup snapshot %1, dataset %2 due to: %3",
                                         snapshot, dataset, what);
            },
            [&] {
                if (notify) {
                    storage::NotifyHqsAboutDeletedSnapshots({*removed});
                }
            });
}

void HandleGetBackupInfo(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
    std::string dataset;
    std::string snapshot;
    handler_frame_t("Get backup info", out)
        .run(
            [&] {
                dataset = in.GetMultibyte("dataset");
                snapshot = in.GetMultibyte("snapshot");
                service::tpx_section().message("Get backup info: snapshot %1 for dataset %2", snapshot,
                                               dataset);
                storage::GetShare(dataset);
                out.SetMultibyte("snapshotInfo", SnapshotInfoToXml(storage::GetSnapshot(dataset, snapshot)));
            },
            [&](const std::string& what) {
                return format_positional("Failed to get backup info snapshot %1, dataset %2 due to: %3",
                                         snapshot, dataset, what);
            });
}

void HandleEnumBackups(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
    logging::log_section_t& log = service::tpx_section();
    std::string dataset;
    handler_frame_t("Enum backups", out)
        .run(
            [&] {
                dataset = in.GetMultibyte("dataset");
                uint64_t sequenceNumber = 0;
                if (in.HasArgument("sequenceNumber")) {
                    sequenceNumber = in.GetUInt64("sequenceNumber");
                    log.message("Enumerate backups: dataset %1, sequenceNumber %2", dataset, sequenceNumber);
                } else {
                    log.message("Enumerate backups for dataset %1", dataset);
                }
                const bool orderDesc = in.HasArgument("orderDesc") ? in.GetBool("orderDesc") : false;
                const int32_t rowsLimit = in.HasArgument("rowsLimit") ? in.GetInt("rowsLimit") : -1;
                const SShareInfo share = storage::GetShare(dataset);
                out.SetMultibyte("snapshotInfoList",
                                 SnapshotInfoListToXml(storage::GetSnapshots(
                                     dataset, share.zfsDataset, sequenceNumber, orderDesc, rowsLimit)));
            },
            [&](const std::string& what) {
                return format_positional("Failed to enum backups for dataset %1 due to: %2", dataset, what);
            });
}

void HandleFindMinSnapshotSequenceNumber(const wrap::CInvokeInputArgs& in,
                                         wrap::CInvokeOutputArgsBuilder& out) {
    std::string dataset;
    handler_frame_t("Get min snapshot sequence number", out)
        .run(
            [&] {
                dataset = in.GetMultibyte("dataset");
                const SShareInfo share = storage::GetShare(dataset);
                const std::vector<SSnapshotInfo> first =
                    storage::GetSnapshots(dataset, share.zfsDataset, 0, false, 1);
                if (!first.empty()) {
                    out.SetUInt64("sequenceNumber", first.front().sequenceNumber);
                }
            },
            [&](const std::string& what) {
                return format_positional(
                    "Failed to get min snapshot sequence number for dataset %1 due to: %2", dataset, what);
            });
}

void HandleRestoreFromBackup(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
    logging::log_section_t& log = service::tpx_section();
    std::string dataset;
    std::string snapshot;
    handler_frame_t("Restore from backup", out)
        .run(
            [&] {
                dataset = in.GetMultibyte("dataset");
                std::string sourceDataset;
                if (in.HasArgument("sourceDataset")) {
                    sourceDataset = in.GetMultibyte("sourceDataset");
                    log.message("Source dataset is: %1", sourceDataset);
                }
                snapshot = in.GetMultibyte("snapshot");
                log.message("Source snapshot is: %1", snapshot);
                if (!sourceDataset.empty()) {
                    const SSessionInfo session =
                        storage::SendSnapshotAndWait(sourceDataset, dataset, snapshot, "", true);
                    out.SetUInt64("sequenceNumber", session.seqNumber);
                    log.message("Snapshot %1 was sent from dataset %2 to dataset %3", snapshot, sourceDataset,
                                dataset);
                } else {
                    const SSessionInfo session = storage::RestoreFromSnapshot(dataset, snapshot);
                    // The session records a failed restore; the caller hears it as one.
                    if (!session.isSucceeded) {
                        throw exc::runtime_exc_t(session.errorMessage);
                    }
                    out.SetUInt64("sequenceNumber", session.seqNumber);
                    log.message("Dataset %1 was restored from snapshot %2", dataset, snapshot);
                }
            },
            [&](const std::string& what) {
                return format_positional("Failed to restore backup snapshot %1, dataset %2 due to: %3",
                                         snapshot, dataset, what);
            });
}

void HandleBackupShareToLoop(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
    std::string dataset;
    std::string targetDataset;
    handler_frame_t("Backup share to loop device", out)
        .run(
            [&] {
                dataset = in.GetMultibyte("dataset");
                const std::string targetPath = in.GetMultibyte("targetPath");
                targetDataset = dataset + "_loop_" + handler_now().ToString("%d%m%Y_%H%M%S");
                const boost::optional<SSnapshotInfo> sent =
                    storage::BackupShareToLoop(dataset, targetDataset, targetPath);
                if (sent) {
                    out.SetMultibyte("snapshotInfo", SnapshotInfoToXml(*sent));
                }
            },
            [&](const std::string& what) {
                return format_positional(
                    "Failed to backup share to loop device: sourceDataset: %1, targetDataset: %2, due to: %3",
                    dataset, targetDataset, what);
            });
}

void HandleEnumSessions(const wrap::CInvokeInputArgs& in, wrap::CInvokeOutputArgsBuilder& out) {
    logging::log_section_t& log = service::tpx_section();
    std::string dataset;
    // Named in the failure text as read so far: empty until it was read.
    std::string sequenceText;
    handler_frame_t("Enumerate sessions", out)
        .run(
            [&] {
                dataset = in.GetMultibyte("dataset");
                const uint64_t sequenceNumber = in.GetUInt64("sequenceNumber");
                sequenceText = std::to_string(sequenceNumber);
                const std::string sessionType =
                    in.HasArgument("sessionType") ? in.GetMultibyte("sessionType") : "";
                log.message("Enumerate sessions: dataset %1, sequenceNumber %2, type %3", dataset,
                            sequenceNumber, sessionType);
                const std::string list =
                    SessionInfoListToXml(storage::GetSessions(dataset, sequenceNumber, sessionType));
                log.message("Sessions list: %1", list);
                out.SetMultibyte("sessionInfoList", list);
            },
            [&](const std::string& what) {
                return format_positional(
                    "Failed to enumerate sessions dataset %1, sequenceNumber %2 due to: %3", dataset,
                    sequenceText, what);
            });
}

}  // namespace handlers
