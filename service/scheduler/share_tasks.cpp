/*
 * Carries out a share's backup, retention and transfer when an engine calls Run on the matching
 * task. Each task holds the share record from its construction, but Run takes little more than the
 * id from it: current_share loads the stored record, and the storage call works on that one.
 * Backup and retention then send a notification for the same dataset. An exception skips the steps
 * after it, so the notification goes out only once the storage call has returned.
 */
#include "service/scheduler/share_tasks.h"

#include <exception>
#include <utility>

#include <boost/optional.hpp>

#include "service/config/service_config.h"
#include "service/database/snapshots_table.h"
#include "service/storage/storage_sync.h"
#include "service/tpx_section.h"

namespace scheduler {
namespace tasks {
namespace {

// The share as stored now: a restore points it at another ZFS dataset, and the record the task
// was made with may be older than that.
SShareInfo current_share(const SShareInfo& made_with) {
    return storage::GetShareById(made_with.shareId);
}

// Looks under both the share's dataset and its ZFS dataset, because a restore makes the two
// differ: the share keeps its dataset name while its ZFS dataset becomes the clone. A hit under
// either makes the name taken.
bool backup_name_taken(const SShareInfo& share, const std::string& name) {
    const std::string path = CServiceConfig::Instance().GetDatabasePath();
    return database::LoadSnapshot(name, share.dataset, path) ||
           database::LoadSnapshotByZfsDataset(name, share.zfsDataset, path);
}

// "snapshot_" and the time of the run; a name the share's backups hold already (the wall clock
// was set back over an earlier run of the same second, which ZFS would refuse) gets "_1", "_2",
// ... until it is free.
std::string backup_name(const SShareInfo& share, const util::CDateTime& now) {
    const std::string base = "snapshot_" + now.ToString("%Y%m%d_%H%M%S");
    std::string name = base;
    // With snapshot_20240105_120015 and snapshot_20240105_120015_1 taken, n = 1 fails and n = 2
    // returns snapshot_20240105_120015_2. The suffix goes on base, not on the last try, so
    // suffixes don't pile up.
    for (int n = 1; backup_name_taken(share, name); ++n) {
        name = base + "_" + std::to_string(n);
    }
    return name;
}

}  // namespace

// The base class is initialized before the members, so share.shareId is read while share is still
// whole; only afterwards is the record moved into share_.
CBackupTask::CBackupTask(int32_t index, std::string name, CStartJobScheduleOptions schedule, SShareInfo share,
                         storage::now_function_t now)
    : CBaseComputableScheduleTask(index, std::move(name), std::move(schedule), share.shareId),
      share_(std::move(share)),
      now_(std::move(now)) {}

void CBackupTask::Run() {
    // Declared outside the try so that the handler can name it: the constructor's value until the
    // stored record is loaded, the stored one from then on.
    std::string zfsDataset = share_.zfsDataset;
    try {
        const SShareInfo share = current_share(share_);
        zfsDataset = share.zfsDataset;
        const std::string snapshot = backup_name(share, now_());
        boost::optional<SSnapshotInfo> created;
        const SSessionInfo session =
            storage::CreateSnapshot(share.dataset, share.zfsDataset, snapshot, created, now_);
        service::tpx_section().message("CBackupTask: backup created %1@%2, session %3 is succeeded %4",
                                       share.zfsDataset, snapshot, session.seqNumber, session.isSucceeded);
        storage::NotifyHqsAboutNewSnapshot(share.dataset);
    } catch (const std::exception& e) {
        service::tpx_section().error_with_exception("CBackupTask: failed to create backup for %1", zfsDataset,
                                                    e);
    }
}

CRetentionTask::CRetentionTask(int32_t index, std::string name, CStartJobScheduleOptions schedule,
                               SShareInfo share, uint64_t retentionDays, storage::now_function_t now)
    : CBaseComputableScheduleTask(index, std::move(name), std::move(schedule), share.shareId),
      share_(std::move(share)),
      retentionDays_(retentionDays),
      now_(std::move(now)) {}

void CRetentionTask::Run() {
    try {
        const SShareInfo share = current_share(share_);
        // Asked for at each run, unlike retentionDays_, which is fixed at construction, so new
        // days need a new task. A count of -1 becomes 18446744073709551615 in the cast below, a
        // limit no share reaches.
        const int64_t count = CServiceConfig::Instance().GetDefaultSnapshotsRetentionCount();
        service::tpx_section().message(
            "Running 'RetentionTask': snapshot retention count: %1, retention days: %2", count,
            retentionDays_);
        // A negative count keeps every snapshot.
        storage::RemoveBackups(share.dataset, static_cast<uint64_t>(count), retentionDays_, now_);
        storage::NotifyHqsAboutNewSnapshot(share.dataset);
    } catch (const std::exception& e) {
        service::tpx_section().error_with_exception("CRetentionTask: failed to remove backup for %1",
                                                    share_.dataset, e);
    }
}

CTransferTask::CTransferTask(int32_t index, std::string name, CStartJobScheduleOptions schedule,
                             SShareInfo share, std::string targetDataset)
    : CBaseComputableScheduleTask(index, std::move(name), std::move(schedule), share.shareId),
      share_(std::move(share)),
      targetDataset_(std::move(targetDataset)) {}

void CTransferTask::Run() {
    try {
        // Only the source is looked up anew; the target stays the name given to the constructor.
        storage::SendSnapshot(current_share(share_).dataset, targetDataset_);
    } catch (const std::exception& e) {
        service::tpx_section().error_with_exception("TransferTask: failed to transfer snapshot", e);
    }
}

}  // namespace tasks
}  // namespace scheduler
