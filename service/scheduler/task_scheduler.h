// CTaskScheduler: the service's one entry point to scheduling. Each share becomes a job keyed
// by its share id, holding up to two tasks made from the share's policy: slot 0 the backup task
// ("BackupTask"), slot 1 the retention task ("RetentionTask", with the policy's retention days).
//
//   CTaskScheduler::Instance().ScheduleShareTasks(share, GetDefaultTaskSchedule());
//   CTaskScheduler::Instance().RemoveShareTasks(share);
//
// This keeps the jobs; the timer thread that runs them and the tasks' work (taking a snapshot,
// pruning by retention) come with the job engine. A task's schedule is kept as the policy's
// "Schedule" element text until the schedule model reads it.
//
// Thread-safe: one mutex guards the jobs.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/text/guid.h"
#include "service/database/share_info.h"

namespace scheduler {
namespace tasks {

// What every share task holds: its slot in the share's job, its job name ("<task name> id:
// <braced share id>"), its schedule and a copy of the share record taken when it was built.
class share_task_t {
public:
    share_task_t(int slot, std::string jobName, std::string schedule, SShareInfo share);
    virtual ~share_task_t();

    int GetSlot() const { return slot_; }
    const std::string& GetJobName() const { return jobName_; }
    // Changed by a later schedule of the same key; read under the scheduler's mutex.
    const std::string& GetSchedule() const { return schedule_; }
    void SetSchedule(const std::string& schedule) { schedule_ = schedule; }
    const SShareInfo& GetShare() const { return share_; }

private:
    const int slot_;
    const std::string jobName_;
    std::string schedule_;
    const SShareInfo share_;
};

class CBackupTask : public share_task_t {
public:
    CBackupTask(int slot, std::string jobName, std::string schedule, SShareInfo share);
};

class CRetentionTask : public share_task_t {
public:
    CRetentionTask(int slot, std::string jobName, std::string schedule, SShareInfo share,
                   uint64_t retentionDays);
    uint64_t GetRetentionDays() const { return retentionDays_; }

private:
    const uint64_t retentionDays_;
};

}  // namespace tasks
}  // namespace scheduler

class CTaskScheduler {
public:
    using task_ptr_t = boost::shared_ptr<scheduler::tasks::share_task_t>;

    // The process-wide scheduler, made on first use (thread-safe).
    static CTaskScheduler& Instance();

    // Logs "Init task scheduler". Tests make their own.
    CTaskScheduler();
    CTaskScheduler(const CTaskScheduler&) = delete;
    CTaskScheduler& operator=(const CTaskScheduler&) = delete;

    // Traced "Schedule share tasks: shareId: %1, dataset: %2". A disabled share loses its job.
    // Otherwise its policy text is read (a text that does not parse is logged "Failed to parse
    // share policyInfo due to" with the error and counts as a policy without tasks), and each of
    // "BackupTask" and "RetentionTask" that the policy names becomes a task, with the policy's
    // schedule for it or else `defaultSchedule` (a task with neither is not built). These
    // replace the share's job: a task already there keeps its object and takes over the new
    // schedule, a slot no longer built goes. When no task is built the job stays as it was.
    // Other failures get the trace line "CTaskScheduler: Failed to schedule tasks.".
    void ScheduleShareTasks(const SShareInfo& share,
                            const boost::optional<std::string>& defaultSchedule = boost::none);
    // Traced "Remove share tasks: shareId: %1, dataset: %2"; removes the share's job (nothing for
    // a share without one). Failures: "CTaskScheduler: Failed to remove tasks.".
    void RemoveShareTasks(const SShareInfo& share);
    // Traced "Remove all scheduled tasks."; removes every job. Failures: "CTaskScheduler: Failed
    // to remove all scheduled tasks.".
    void RemoveAllTasks();

    // The share's job, its tasks by slot; empty when it has none.
    std::vector<task_ptr_t> GetShareTasks(const guid::guid_t& shareId) const;

private:
    mutable std::mutex mutex_;
    std::map<guid::guid_t, std::vector<task_ptr_t>> jobs_;  // guarded by mutex_
};
