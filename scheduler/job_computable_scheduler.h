// schedulerlib::CJobComputableScheduler: the job engine. It keeps computable schedule tasks
// under text keys, one per slot of a job (tasks sharing a job id), wakes every 15 seconds on its
// own worker thread and starts, in key order, every task whose start time has come; a start
// missed by 30 minutes or more is skipped (CBaseComputableScheduleTask::IsDue).
//
//   CJobComputableScheduler engine("TPX Scheduler", 2);
//   engine.SetTasksNow({backup, retention});   // keys "<job id>" and "<job id>.1"
//   engine.RemoveJob(jobId);
//
// Keys: the job id's text without braces, for slot n > 0 followed by "." and n; they compare
// as byte strings, so a job's keys are adjacent, slot 0 first.
//
// Time: Now() is the clock's wall-clock time as local wall-clock time in whole seconds (the
// time zone read again at each call), moved by the getTimeShiftMinutes hook; the 15 seconds of
// a tick are steady time, counted from the end of the previous tick's work. The clock is the
// host's unless one is given (scheduler/job_clock.h). The tasks compare their starts with the
// current time as instants, so a start in the hour a zone skips or repeats is taken once
// (CBaseComputableScheduleTask). At each tick the engine compares how far the wall clock moved
// with the steady time that passed: a wall clock set back by a minute or more (an NTP step, a
// restored virtual machine) has every task's next start computed again from the new time,
// logged "Job scheduler: the wall clock was set back by [%1]; the next starts are computed
// again from [%2].", while one set forward needs nothing of its own: the starts it passed are
// missed starts (IsDue). After a run, the next start comes after the start just taken, also
// when the clock was set back during the run.
//
// Threads: one recursive guard protects the tasks. A tick holds it while it collects and runs
// the due tasks, so an owner operation from another thread waits until the tasks of the cycle
// have finished; a task's Run may call back into the engine. Log lines go to "schd".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include "CommonLib/text/guid.h"
#include "CommonLib/threads/thread.h"
#include "scheduler/base_computable_schedule_task.h"
#include "scheduler/job_clock.h"

namespace schedulerlib {

class CJobComputableScheduler {
public:
    using ptime = boost::posix_time::ptime;
    using task_ptr_t = boost::shared_ptr<task::CBaseComputableScheduleTask>;
    using tasks_t = std::vector<task_ptr_t>;
    // Called on the worker thread at every arming of the timer.
    using on_arm_timer_t = void (*)(CJobComputableScheduler&);
    // Minutes added to the current time by Now(); called on the thread that calls Now().
    using get_time_shift_minutes_t = int64_t (*)();

    // Starts the worker thread, named `name`, which arms the timer at once: the first tick
    // comes 15 s later. `slotsPerJob` bounds the slots GetJobTaskKeys finds.
    CJobComputableScheduler(const std::string& name, int32_t slotsPerJob, on_arm_timer_t onArmTimer = nullptr,
                            get_time_shift_minutes_t getTimeShiftMinutes = nullptr,
                            boost::shared_ptr<job_clock_t> clock = system_job_clock());
    // Stop, then releases the tasks.
    ~CJobComputableScheduler();
    CJobComputableScheduler(const CJobComputableScheduler&) = delete;
    CJobComputableScheduler& operator=(const CJobComputableScheduler&) = delete;

    // Stops the timer and the io context and joins the worker: a tick that runs finishes first,
    // and no task starts afterwards, while the tasks can still be changed. A failure to stop
    // logs the error "Failed to destruct CJobComputableScheduler". Later calls do nothing. Not
    // from a task: the worker cannot join itself.
    void Stop();

    ptime Now() const;

    // "<job id without braces>" for a slot of 0 or less, else "<that>.<slot>". A failure gets
    // the trace line "CJobComputableScheduler: Failed to make task key for backup job id [%2]."
    // (the braced job id).
    static std::string MakeTaskKey(const guid::guid_t& jobId, int32_t index);
    static std::string GetTaskKey(const task::CBaseComputableScheduleTask& task);
    // The keys of slots 0 .. slotsPerJob - 1 of the job that are present.
    std::set<std::string> GetJobTaskKeys(const guid::guid_t& jobId) const;
    // The task of a key; empty when there is none.
    task_ptr_t FindTask(const std::string& key) const;

    // AddJob with Now(); returns the key.
    std::string AddTask(const task_ptr_t& task);
    // Makes the job's tasks equal to `tasks` (all taken to belong to the first one's job): each
    // goes through AddJob, then the job's keys not among them are removed. An empty list throws
    // exc::runtime_exc_t "Failed to set tasks: required" and changes nothing. A failing task
    // (its schedule's errors) stops there: what was done before it stays.
    void SetTasks(const tasks_t& tasks, const ptime& now);
    void SetTasksNow(const tasks_t& tasks);
    // Removes the job's keys. Traced "Remove schedule task for backup job [%1]." (braced id);
    // a failure gets "CJobComputableScheduler: Failed to remove schedule task for backup job
    // [%2].".
    void RemoveJob(const guid::guid_t& jobId);
    void RemoveTask(const std::string& key);
    // Each key removed under the guard on its own.
    void RemoveTasks(const std::set<std::string>& keys);
    void Clear();
    // One cycle now, on the calling thread, without touching the timer.
    void ProcessDueJobs();

private:
    // Now() with the UTC seconds it was read from.
    schedule_moment_t NowMoment() const;
    // Inserts or updates one task; the caller holds the guard. A new key logs "Job scheduler:
    // adding new scheduled job [%1] (%2)." and is scheduled from `now`. An existing key's task
    // is replaced by `task`, which takes over the kept schedule state: UpdateSchedule of the
    // kept task with `task` first, so an equal schedule keeps its next run and a changed one is
    // computed again from `now`. A null task throws exc::runtime_exc_t "Scheduled task is not
    // specified".
    std::string AddJob(const task_ptr_t& task, const schedule_moment_t& now);
    void SetTasks(const tasks_t& tasks, const schedule_moment_t& now);
    void CollectDueJobs(const schedule_moment_t& now);
    void RunDueJobs();
    void RunTask(const task_ptr_t& task);
    void ArmTimer();
    void OnTimer(const boost::system::error_code& error);
    // Reads both clocks; after a wall clock set back since the previous reading, every task is
    // scheduled again from now (RescheduleFromNow). Worker thread only.
    void CheckWallClock();
    void ThreadMain();
    // Removes `key` from both maps; the caller holds the guard.
    void Erase(const std::string& key);

    const int32_t slotsPerJob_;
    const boost::shared_ptr<job_clock_t> clock_;
    const on_arm_timer_t onArmTimer_;
    const get_time_shift_minutes_t getTimeShiftMinutes_;
    // Lock order: guard_ only; the clock's own locks are taken under it.
    mutable std::recursive_mutex guard_;
    std::map<std::string, task_ptr_t> jobs_;  // guarded by guard_
    std::map<std::string, task_ptr_t> due_;   // guarded by guard_
    // The clocks at the previous tick; used on the worker thread only.
    bool clocksRead_ = false;
    time_t lastWall_ = 0;
    steady_time_t lastSteady_;
    boost::asio::io_context io_;
    std::unique_ptr<job_timer_t> timer_;         // used on the worker thread, cancelled from any
    std::mutex stop_;                            // serialises Stop
    boost::shared_ptr<synch::thread_t> worker_;  // guarded by stop_ once constructed
};

}  // namespace schedulerlib
