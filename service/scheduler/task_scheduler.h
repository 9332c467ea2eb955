// CTaskScheduler: the service's one entry point to scheduling. It owns the job engine ("TPX
// Scheduler", two slots per job) and turns each share into a job keyed by its share id: slot 0
// the backup task ("BackupTask"), slot 1 the retention task ("RetentionTask", with the policy's
// retention days), each with the schedule its policy gives it.
//
//   CTaskScheduler& scheduler = CTaskScheduler::Instance();     // service start-up
//   scheduler.LoadShares();                                     // every stored share, no default
//   scheduler.ScheduleShareTasks(share, GetDefaultTaskSchedule());   // share creation and update
//   scheduler.RemoveShareTasks(share);
//   scheduler.Stop();                                           // service shutdown
//
// The tasks run on the engine's worker thread, one at a time, under the engine's guard: a
// scheduling call from another thread waits while a task runs. Log lines go to "tpx".
#pragma once

#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/text/guid.h"
#include "scheduler/base_computable_schedule_task.h"
#include "scheduler/job_clock.h"
#include "scheduler/job_computable_scheduler.h"
#include "scheduler/schedule_calendar.h"
#include "service/database/share_info.h"
#include "service/scheduler/share_tasks.h"
#include "service/storage/storage_manager.h"

class CTaskScheduler {
public:
    using task_ptr_t = boost::shared_ptr<schedulerlib::task::CBaseComputableScheduleTask>;
    using calendar_t = schcalendarlib::model::structs::CScheduleCalendar;

    // The process-wide scheduler, made on the first call (thread-safe) with the clock
    // SetInstanceClock gave, else the host's. It is never destroyed: the service stops it
    // (Stop) while the database and the log are still there.
    static CTaskScheduler& Instance();
    // The clock of the scheduler Instance() will make. After the first Instance() call it
    // throws exc::runtime_exc_t "The task scheduler exists already".
    static void SetInstanceClock(boost::shared_ptr<schedulerlib::job_clock_t> clock);

    // Makes the engine on `clock` (its tasks read "now" from it too); logs "Init task
    // scheduler".
    explicit CTaskScheduler(
        boost::shared_ptr<schedulerlib::job_clock_t> clock = schedulerlib::system_job_clock());
    ~CTaskScheduler();
    CTaskScheduler(const CTaskScheduler&) = delete;
    CTaskScheduler& operator=(const CTaskScheduler&) = delete;

    // "Loading shares from database", database::LoadShares of the configured database,
    // "TaskScheduler: loaded %1 shares", then ScheduleShareTasks of each without a default, in
    // the order loaded. Nothing is caught: the first failure ends the loading.
    void LoadShares();
    // Traced "Schedule share tasks: shareId: %1, dataset: %2". A disabled share loses its job.
    // Otherwise the policy text is read ("Parsing policyInfo..."; a text that does not parse is
    // logged "Failed to parse share policyInfo due to" with the error and counts as a policy
    // without tasks), and each of "BackupTask" and "RetentionTask" gets an enabled schedule with
    // its policy calendar or else `defaultSchedule` ("Scheduling 'RetentionTask' with retention
    // days: %1", "Task: name: %1, index: %2, shareId: %3, dataset: %4"); a task with neither,
    // and a task whose schedule is run manually, gets none. The job becomes those tasks: a key
    // already there keeps its next start when its schedule is unchanged and takes the new
    // task's data (share record, retention days), a slot without a task goes. With no task: the
    // job stays as it was, unless a task is run manually (then the job goes). Other failures get
    // the trace line "CTaskScheduler: Failed to schedule tasks.".
    void ScheduleShareTasks(const SShareInfo& share,
                            const boost::optional<calendar_t>& defaultSchedule = boost::none);
    // Traced "Remove share tasks: shareId: %1, dataset: %2"; removes the share's job (nothing for
    // a share without one). Failures: "CTaskScheduler: Failed to remove tasks.".
    void RemoveShareTasks(const SShareInfo& share);
    // Traced "Remove all scheduled tasks."; removes every job. Failures: "CTaskScheduler: Failed
    // to remove all scheduled tasks.".
    void RemoveAllTasks();
    // One task into the engine, its key returned; an empty pointer throws exc::runtime_exc_t
    // "Scheduled task is not specified".
    std::string AddTask(const task_ptr_t& task);
    void RemoveTask(const std::string& key);

    // Stops the engine's worker and joins it ("Stop task scheduler"): a task that runs finishes
    // first, none starts afterwards. Later scheduling calls still change the jobs. Idempotent.
    void Stop();

    // The share's tasks by slot; empty when it has none.
    std::vector<task_ptr_t> GetShareTasks(const guid::guid_t& shareId) const;

private:
    const boost::shared_ptr<schedulerlib::job_clock_t> clock_;
    const boost::shared_ptr<schedulerlib::CJobComputableScheduler> engine_;
};

// A new engine named `name` with `slotsPerJob` slots and no hooks, on `clock`.
boost::shared_ptr<schedulerlib::CJobComputableScheduler> MakeJobScheduler(
    const std::string& name, int32_t slotsPerJob,
    boost::shared_ptr<schedulerlib::job_clock_t> clock = schedulerlib::system_job_clock());
CTaskScheduler::task_ptr_t MakeBackupTask(int32_t index, const std::string& name,
                                          const CStartJobScheduleOptions& schedule, const SShareInfo& share,
                                          storage::now_function_t now = util::CDateTime::Now);
CTaskScheduler::task_ptr_t MakeRetentionTask(int32_t index, const std::string& name,
                                             const CStartJobScheduleOptions& schedule,
                                             const SShareInfo& share, uint64_t retentionDays,
                                             storage::now_function_t now = util::CDateTime::Now);
