// The share tasks the service's job engine runs: scheduler::tasks::CBackupTask takes a snapshot
// of the share, scheduler::tasks::CRetentionTask prunes the share's snapshots by the retention
// count and the policy's days, and after either the central backup server is asked to rescan
// the share's dataset; scheduler::tasks::CTransferTask sends the share's latest snapshot to
// another dataset.
//
//   auto backup = MakeBackupTask(0, "BackupTask id: {..}", schedule, share);   // task_scheduler.h
//   backup->Run();   // on the engine's worker: snapshot_<UTC now> in the share's ZFS dataset
//
// Each task keeps the share record it was made with, but reads the share's current record from
// the database (by its id) when it runs, so a restore that moved the share onto a clone is
// followed. "Now" is the clock the task was given (the engine's; the host's by default). Run
// catches and logs every failure (section "tpx") and returns normally, so the engine
// reschedules the task as after a success. Used on the engine's worker under its guard.
#pragma once

#include <cstdint>
#include <string>

#include "scheduler/base_computable_schedule_task.h"
#include "service/database/share_info.h"
#include "service/storage/storage_manager.h"

namespace scheduler {
namespace tasks {

class CBackupTask : public schedulerlib::task::CBaseComputableScheduleTask {
public:
    // Slot `index` of the share's job; the job id is the share id.
    CBackupTask(int32_t index, std::string name, CStartJobScheduleOptions schedule, SShareInfo share,
                storage::now_function_t now = util::CDateTime::Now);

    // storage::CreateSnapshot of "snapshot_" + now as "%Y%m%d_%H%M%S" (UTC) in the share's ZFS
    // dataset (with "_1", "_2", ... after it when the share has a backup of that name already: the
    // wall clock was set back over an earlier run's second), logged "CBackupTask: backup created %1@%2,
    // session %3 is succeeded %4" whatever the session's outcome, then storage::NotifyHqsAboutNewSnapshot. A
    // failure logs the error "CBackupTask: failed to create backup for %1" (the ZFS dataset).
    void Run() override;

    const SShareInfo& GetShare() const { return share_; }

private:
    const SShareInfo share_;
    const storage::now_function_t now_;
};

class CRetentionTask : public schedulerlib::task::CBaseComputableScheduleTask {
public:
    CRetentionTask(int32_t index, std::string name, CStartJobScheduleOptions schedule, SShareInfo share,
                   uint64_t retentionDays, storage::now_function_t now = util::CDateTime::Now);

    // "Running 'RetentionTask': snapshot retention count: %1, retention days: %2" (the service
    // setting DefaultSnapshotsRetentionCount), storage::RemoveBackups with both, then
    // storage::NotifyHqsAboutNewSnapshot, which also shows the server the removals. A failure
    // logs the error "CRetentionTask: failed to remove backup for %1" (the share's dataset).
    void Run() override;

    const SShareInfo& GetShare() const { return share_; }
    uint64_t GetRetentionDays() const { return retentionDays_; }

private:
    const SShareInfo share_;
    const uint64_t retentionDays_;
    const storage::now_function_t now_;
};

class CTransferTask : public schedulerlib::task::CBaseComputableScheduleTask {
public:
    CTransferTask(int32_t index, std::string name, CStartJobScheduleOptions schedule, SShareInfo share,
                  std::string targetDataset);

    // storage::SendSnapshot from the share's dataset to the target. A failure logs the error
    // "TransferTask: failed to transfer snapshot".
    void Run() override;

    const SShareInfo& GetShare() const { return share_; }
    const std::string& GetTargetDataset() const { return targetDataset_; }

private:
    const SShareInfo share_;
    const std::string targetDataset_;
};

}  // namespace tasks
}  // namespace scheduler
