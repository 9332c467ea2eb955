/*
 * Keeps tasks in a key-ordered map and, on a worker thread driven by an io context, runs those
 * whose start has come. A tick goes OnTimer, CheckWallClock, CollectDueJobs, RunDueJobs, then
 * ArmTimer, which starts the next wait, so ticks on the worker never overlap. Collecting copies
 * due entries from jobs_ into due_, and running empties due_ again; owner calls change the same
 * two maps under the recursive guard. Starts are compared against a moment that carries both local
 * time and UTC seconds, read anew at each step that needs it.
 */
#include "scheduler/job_computable_scheduler.h"

#include <time.h>

#include <chrono>
#include <exception>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_duration.hpp>
#include <boost/date_time/posix_time/time_formatters.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "scheduler/calendar_clock.h"
#include "scheduler/schd_section.h"

namespace schedulerlib {
namespace {

const char* const kClassName = "CJobComputableScheduler";
constexpr std::chrono::nanoseconds kTick(15000000000LL);
// A wall clock that moved this much less than the steady time that passed was set back. Far
// above the drift that NTP's slewing or whole wall-clock seconds give between two ticks.
constexpr int64_t kClockStepSeconds = 60;

std::string text_of(const boost::posix_time::ptime& time) {
    return boost::posix_time::to_simple_string(time);
}

}  // namespace

// The initialisers run in the members' declaration order, not in the order of this list: clock_
// and io_ must be declared before timer_, which is made from both. A null `clock` falls back to
// the host's clock.
CJobComputableScheduler::CJobComputableScheduler(const std::string& name, int32_t slotsPerJob,
                                                 on_arm_timer_t onArmTimer,
                                                 get_time_shift_minutes_t getTimeShiftMinutes,
                                                 boost::shared_ptr<job_clock_t> clock)
    : slotsPerJob_(slotsPerJob),
      clock_(clock ? std::move(clock) : system_job_clock()),
      onArmTimer_(onArmTimer),
      getTimeShiftMinutes_(getTimeShiftMinutes),
      timer_(clock_->make_timer(io_)) {
    // Last: the thread uses everything above.
    worker_ = boost::make_shared<synch::thread_t>(
        [](void* self) {
            // ThreadMain catches std::exception itself, so what arrives here was thrown while it
            // handled its own failure, for example by its log call.
            try {
                static_cast<CJobComputableScheduler*>(self)->ThreadMain();
            } catch (const std::exception& e) {
                logging::general_section().error_with_exception("Thread finished with errors", e);
            }
        },
        this, name);
}

// The worker uses the maps, the timer and the io context, so it has to be gone before the members
// are destroyed.
CJobComputableScheduler::~CJobComputableScheduler() {
    Stop();
}

void CJobComputableScheduler::Stop() {
    std::lock_guard<std::mutex> lock(stop_);
    // An empty worker_ doubles as the mark that Stop has already run. The lock is held through the
    // join, so a second caller returns only once the worker has ended.
    if (!worker_) {
        return;
    }
    try {
        // The pending wait ends with operation_aborted, which does not re-arm; the io context
        // returns once the handler that runs, if any, has finished.
        timer_->cancel();
        io_.stop();
    } catch (const std::exception& e) {
        schd_section().error_with_exception("Failed to destruct CJobComputableScheduler", e);
    }
    // Outside the try block, so the thread object is released even when the cancel or the stop
    // threw.
    worker_.reset();
}

boost::posix_time::ptime CJobComputableScheduler::Now() const {
    return NowMoment().local;
}

schedule_moment_t CJobComputableScheduler::NowMoment() const {
    // A changed zone or daylight-saving state counts from the next call on.
    ::tzset();
    const int64_t shift = getTimeShiftMinutes_ ? getTimeShiftMinutes_() : 0;
    const DateTimeEx now = NowShiftedByMinutes(shift, clock_->wall_now());
    // The local time is built as seconds since 1970 with the zone offset added in: 1000000 UTC
    // seconds with an offset of 7200 give 1970-01-12 15:46:40.
    const int64_t local = now.utcSeconds + now.offsetSeconds;
    schedule_moment_t moment;
    moment.local =
        ptime(boost::gregorian::date(1970, 1, 1)) + boost::posix_time::seconds(static_cast<long>(local));
    moment.utc = now.utcSeconds;
    return moment;
}

std::string CJobComputableScheduler::MakeTaskKey(const guid::guid_t& jobId, int32_t index) {
    try {
        const std::string id = util::str_trim(jobId.ToAString(), "{}");
        // Slots 0 and -1 both give the bare id, while slot 2 gives the id followed by ".2".
        return index <= 0 ? id : format_message("%1.%2", id, index);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to make task key for backup job id [%2].", kClassName,
                                jobId.ToAString(), e);
    }
}

std::string CJobComputableScheduler::GetTaskKey(const task::CBaseComputableScheduleTask& task) {
    return MakeTaskKey(task.GetJobId(), task.GetIndex());
}

// Probes one key per slot instead of scanning the map. With slotsPerJob_ = 2 it looks for the bare
// id and for ".1"; a task stored under ".2" is not found, so RemoveJob and SetTasks leave it in
// place. The result is a copy, which callers can walk while they erase from the maps.
std::set<std::string> CJobComputableScheduler::GetJobTaskKeys(const guid::guid_t& jobId) const {
    std::lock_guard<std::recursive_mutex> lock(guard_);
    std::set<std::string> keys;
    for (int32_t slot = 0; slot < slotsPerJob_; ++slot) {
        const std::string key = MakeTaskKey(jobId, slot);
        if (jobs_.count(key) != 0) {
            keys.insert(key);
        }
    }
    return keys;
}

// The returned pointer shares ownership, so the task outlives a later removal of its key.
CJobComputableScheduler::task_ptr_t CJobComputableScheduler::FindTask(const std::string& key) const {
    std::lock_guard<std::recursive_mutex> lock(guard_);
    const auto found = jobs_.find(key);
    return found == jobs_.end() ? task_ptr_t() : found->second;
}

std::string CJobComputableScheduler::AddJob(const task_ptr_t& task, const schedule_moment_t& now) {
    if (!task) {
        throw exc::runtime_exc_t("Scheduled task is not specified");
    }
    const std::string key = GetTaskKey(*task);
    const auto found = jobs_.find(key);
    if (found == jobs_.end()) {
        schd_section().message("Job scheduler: adding new scheduled job [%1] (%2).", task->GetName(), key);
        // Scheduled before it is inserted: if this throws, the map has no entry for the key.
        task->ScheduleNext(now);
        jobs_[key] = task;
        return key;
    }
    const task_ptr_t kept = found->second;
    // The schedule state goes on as the kept task's: an equal schedule keeps its next run.
    kept->UpdateSchedule(*task, now);
    if (kept != task) {
        // The task's own data (for a share: its record and retention days) are those of the
        // new task, so a changed policy takes effect without the key being removed first.
        task->TakeOverSchedule(*kept);
        found->second = task;
        // A start already queued has to point to the new task too, or the coming run would use the
        // replaced one.
        const auto due = due_.find(key);
        if (due != due_.end()) {
            due->second = task;
        }
    }
    return key;
}

std::string CJobComputableScheduler::AddTask(const task_ptr_t& task) {
    std::lock_guard<std::recursive_mutex> lock(guard_);
    return AddJob(task, NowMoment());
}

void CJobComputableScheduler::SetTasks(const tasks_t& tasks, const ptime& now) {
    SetTasks(tasks, schedule_moment_of_local(now));
}

void CJobComputableScheduler::SetTasks(const tasks_t& tasks, const schedule_moment_t& now) {
    if (tasks.empty()) {
        throw exc::runtime_exc_t("Failed to set tasks: required");
    }
    std::lock_guard<std::recursive_mutex> lock(guard_);
    if (!tasks.front()) {
        throw exc::runtime_exc_t("Scheduled task is not specified");
    }
    // Starts as the job's present keys and loses each key that AddJob returns, so the rest are the
    // slots no longer wanted. With the bare id and ".1" present and one task for slot 0 given,
    // ".1" is left and removed. The guard is held throughout, so a tick on another thread never
    // sees a half-changed job.
    std::set<std::string> old = GetJobTaskKeys(tasks.front()->GetJobId());
    for (const task_ptr_t& task : tasks) {
        old.erase(AddJob(task, now));
    }
    for (const std::string& key : old) {
        RemoveTask(key);
    }
}

void CJobComputableScheduler::SetTasksNow(const tasks_t& tasks) {
    SetTasks(tasks, NowMoment());
}

void CJobComputableScheduler::RemoveJob(const guid::guid_t& jobId) {
    logging::trace_t trace(schd_section(),
                           format_message("Remove schedule task for backup job [%1].", jobId.ToAString()));
    try {
        std::lock_guard<std::recursive_mutex> lock(guard_);
        for (const std::string& key : GetJobTaskKeys(jobId)) {
            Erase(key);
        }
        // Reached on success only; a failure leaves through the handler below with the trace not
        // closed here.
        trace.close();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to remove schedule task for backup job [%2].", kClassName,
                                jobId.ToAString(), e);
    }
}

void CJobComputableScheduler::RemoveTask(const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(guard_);
    Erase(key);
}

// The guard is free between two keys, so a tick may run in the middle of the removal.
void CJobComputableScheduler::RemoveTasks(const std::set<std::string>& keys) {
    for (const std::string& key : keys) {
        RemoveTask(key);
    }
}

void CJobComputableScheduler::Clear() {
    std::lock_guard<std::recursive_mutex> lock(guard_);
    jobs_.clear();
    due_.clear();
}

// Both maps must lose the key: an entry left in due_ would still be started by RunDueJobs. An
// unknown key changes nothing.
void CJobComputableScheduler::Erase(const std::string& key) {
    jobs_.erase(key);
    due_.erase(key);
}

// The guard is released between the two steps. A tick on the worker may therefore run what was
// collected here; due_ is shared, so this call then finds those entries gone.
void CJobComputableScheduler::ProcessDueJobs() {
    CollectDueJobs(NowMoment());
    RunDueJobs();
}

void CJobComputableScheduler::CollectDueJobs(const schedule_moment_t& now) {
    std::lock_guard<std::recursive_mutex> lock(guard_);
    logging::log_section_t& log = schd_section();
    for (const auto& entry : jobs_) {
        const task_ptr_t& task = entry.second;
        // A key still queued from an earlier cycle is not tested or added again; it is logged and
        // stays for the next RunDueJobs.
        if (due_.count(entry.first) != 0) {
            log.warning(
                "Job scheduler: job [%1] was scheduled to start but was not started during previous schedule "
                "cycle. Next run: [%2].",
                task->GetName(), text_of(task->GetNextRun()));
        } else if (task->IsDue(now)) {
            log.message("Job scheduler: job [%1] will be started at [%2].", task->GetName(),
                        text_of(task->GetNextRun()));
            due_[entry.first] = task;
        }
    }
}

void CJobComputableScheduler::RunDueJobs() {
    std::lock_guard<std::recursive_mutex> lock(guard_);
    std::vector<std::string> done;
    // A task may change the maps while it runs (the guard is recursive): the walk goes on from
    // the key after the last one run instead of holding an iterator across Run.
    for (auto entry = due_.begin(); entry != due_.end(); entry = due_.upper_bound(done.back())) {
        // Copies, because Run may remove this key or clear the maps; the shared pointer keeps the
        // task alive until its run is over.
        const std::string key = entry->first;
        const task_ptr_t task = entry->second;
        RunTask(task);
        done.push_back(key);
    }
    // Entries are erased after the walk, whether their run succeeded or failed. A key that a task
    // already removed is skipped by erase.
    for (const std::string& key : done) {
        due_.erase(key);
    }
}

void CJobComputableScheduler::RunTask(const task_ptr_t& task) {
    try {
        // Tested again because time has passed since collection: earlier tasks of the cycle may
        // have run long, or one may have changed this task's schedule.
        if (task->IsDue(NowMoment())) {
            // Read before Run, which may change the task's next run; ScheduleAfterRun needs the
            // start that was actually taken. The time is read afresh after Run, since the run
            // itself may have lasted long.
            const ptime taken = task->GetNextRun();
            task->Run();
            task->ScheduleAfterRun(taken, NowMoment());
        } else {
            schd_section().warning(
                "Job scheduler: job [%1] was scheduled to start but was now marked as it should not start. "
                "Next "
                "run: [%2].",
                task->GetName(), text_of(task->GetNextRun()));
        }
    } catch (const std::exception& e) {
        // Not rescheduled: found due again until its start is 30 minutes old.
        schd_section().error_with_exception("Job scheduler has failed to start job [%1].", task->GetName(),
                                            e);
    }
}

void CJobComputableScheduler::ArmTimer() {
    // The hook runs before the steady clock is read, so the time it takes is not part of the 15
    // seconds.
    if (onArmTimer_) {
        onArmTimer_(*this);
    }
    const steady_time_t now = clock_->steady_now();
    // The test subtracts from the maximum because now + kTick could overflow: at 5 seconds before
    // the maximum the expiry is the maximum itself.
    const steady_time_t expiry = now > steady_time_t::max() - kTick ? steady_time_t::max() : now + kTick;
    timer_->async_wait_until(expiry, [this](const boost::system::error_code& error) { OnTimer(error); });
}

void CJobComputableScheduler::OnTimer(const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted) {
        return;
    }
    // A failed wait or cycle is logged and the timer is armed again below, so one bad tick does
    // not end the engine. ArmTimer stands outside the try block: an exception from it leaves
    // io_.run() and ends the worker in ThreadMain.
    try {
        if (error) {
            throw boost::system::system_error(error);
        }
        // Comes before collecting, so that tasks are tested against starts already recomputed for
        // a clock that was set back.
        CheckWallClock();
        CollectDueJobs(NowMoment());
        RunDueJobs();
    } catch (const std::exception& e) {
        schd_section().warning_exception(e);
    }
    ArmTimer();
}

void CJobComputableScheduler::CheckWallClock() {
    const time_t wall = clock_->wall_now();
    const steady_time_t steady = clock_->steady_now();
    const bool read = clocksRead_;
    const int64_t moved = static_cast<int64_t>(wall - lastWall_);
    const int64_t passed = std::chrono::duration_cast<std::chrono::seconds>(steady - lastSteady_).count();
    clocksRead_ = true;
    lastWall_ = wall;
    lastSteady_ = steady;
    // The first call has no earlier reading and only stores one. Later, 15 seconds passed with the
    // wall clock moved by -3585 gives 3600, and the tasks are rescheduled; a clock set one hour
    // forward gives 15 - 3615 = -3600 and returns here.
    if (!read || passed - moved < kClockStepSeconds) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(guard_);
    const schedule_moment_t now = NowMoment();
    schd_section().warning(
        "Job scheduler: the wall clock was set back by [%1]; the next starts are computed again from [%2].",
        boost::posix_time::to_simple_string(boost::posix_time::seconds(static_cast<long>(passed - moved))),
        text_of(now.local));
    for (const auto& entry : jobs_) {
        // Caught per task, so one schedule that cannot be computed does not keep the others from
        // being rescheduled.
        try {
            entry.second->RescheduleFromNow(now);
        } catch (const std::exception& e) {
            schd_section().error_with_exception("Job scheduler has failed to schedule job [%1] again.",
                                                entry.second->GetName(), e);
        }
    }
}

// A failure that gets here ends the ticks for good, as nothing starts the thread again. The tasks
// stay in the maps, and ProcessDueJobs can still run them on its caller's thread.
void CJobComputableScheduler::ThreadMain() {
    try {
        // The clocks as they are now: a step before the first tick counts too.
        CheckWallClock();
        // Must precede run(), which returns at once when the io context has no work.
        ArmTimer();
        // Until the io context has no more work (no wait pending) or is stopped; its failures
        // throw.
        io_.run();
    } catch (const std::exception& e) {
        schd_section().error_with_exception("Scheduler thread has failed. Job scheduler will be disabled.",
                                            e);
    }
}

}  // namespace schedulerlib
