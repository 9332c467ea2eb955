// schedulerlib::task::CBaseComputableScheduleTask: the base of every task the job engine runs. It
// holds the task's place in its job (job id, slot index, job name), its schedule (start-job
// options: an enabled flag and a calendar), its next start time, which it computes from the
// schedule, and the start it last took: periodical calendars keep the phase of their first start
// after midnight, weekly and monthly ones start at the calendar's time on the next day the
// calendar is on.
//
//   class CMyTask : public schedulerlib::task::CBaseComputableScheduleTask {
//       void Run() override { ... }
//   };
//   task->ScheduleNext(now);   // "Job scheduler: job [..] is scheduled to start at [..]"
//   if (task->IsDue(now)) {
//       const ptime taken = task->GetNextRun();
//       task->Run();
//       task->ScheduleAfterRun(taken, later);
//   }
//
// Times are boost::posix_time::ptime values holding local wall-clock time in whole seconds;
// not-a-date-time means "not scheduled". Log lines go to the section "schd" and print times in
// Boost's simple string form ("2024-Jan-05 10:30:00", "00:30:00", "not-a-date-time").
//
// A start time is a local time of day; the task compares it with the current time as instants
// (local_wall_time.h), so that a start the zone skips (the spring hour) comes when the zone
// jumps, once that day, and one the zone repeats (the autumn hour) at its first occurrence. The
// forms that take a schedule_moment_t take the current time as the engine read it; the forms
// that take a ptime alone take that local time at its first occurrence.
//
// A task has no lock of its own: the engine calls it under its guard.
#pragma once

#include <cstdint>
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "CommonLib/text/guid.h"
#include "scheduler/local_wall_time.h"
#include "scheduler/schedule_time.h"
#include "scheduler/start_job_schedule_options.h"

namespace schedulerlib {
namespace task {

// A start missed by this much or more is skipped: 30 minutes.
extern const boost::posix_time::time_duration kMaxTimeMissed;

class CBaseComputableScheduleTask {
public:
    using ptime = boost::posix_time::ptime;

    // Copies the arguments; the next run is not-a-date-time.
    CBaseComputableScheduleTask(int32_t index, std::string name, CStartJobScheduleOptions schedule,
                                guid::guid_t jobId);
    virtual ~CBaseComputableScheduleTask();
    CBaseComputableScheduleTask(const CBaseComputableScheduleTask&) = delete;
    CBaseComputableScheduleTask& operator=(const CBaseComputableScheduleTask&) = delete;

    // The derived task's work, on the engine's worker thread.
    virtual void Run() = 0;

    const guid::guid_t& GetJobId() const { return jobId_; }
    int32_t GetIndex() const { return index_; }
    const std::string& GetName() const { return name_; }
    const ptime& GetNextRun() const { return nextRun_; }
    const CStartJobScheduleOptions& GetSchedule() const { return schedule_; }
    // Replaces the schedule; the next run stays as it is.
    void SetSchedule(const CStartJobScheduleOptions& schedule) { schedule_ = schedule; }
    // Takes `other`'s schedule, next run and last run: a task that replaces another under the
    // same key goes on where that one was.
    void TakeOverSchedule(const CBaseComputableScheduleTask& other);

    // The start the task last took (ScheduleAfterRun); not-a-date-time before its first.
    const ptime& GetLastRun() const { return lastRun_; }

    // The next start after `now` for the schedule, not stored: not-a-date-time when the
    // schedule is not enabled. Periodical: the first start (ComputeFirstPeriodicRun, moved on by
    // the period while its instant lies before now's) while the next run is not-a-date-time,
    // else the next run plus the period, which may lie in the past. Weekly and monthly: the
    // calendar's time today, or from tomorrow when that instant lies before now's, on the first
    // day the calendar is on, however far (a weekly calendar has its days within a week, a
    // monthly one within the 400 years after which the Gregorian calendar repeats itself); logs
    // "Schedule time: [%1]", "Incrementing day at start because scheduled [%1] < now [%2]",
    // "Task is scheduled at [%1]." or "Task is not scheduled." (then not-a-date-time).
    // Throws exc::runtime_exc_t "Continuous schedule task is not computable", "Unknown type of
    // schedule", "Failed to compute next run: schedule time is zero."; a calendar without a
    // time boost::bad_optional_access; the calendar's date test's errors pass.
    ptime ComputeNextRun(const schedule_moment_t& now) const;
    ptime ComputeNextRun(const ptime& now) const;
    // The first multiple of `period` after `now`'s midnight that is not earlier than `now`
    // (on the next day when it reaches 24 hours), in local time alone. A zero period throws as
    // ComputeNextRun.
    static ptime ComputeFirstPeriodicRun(const ScheduleTime& period, const ptime& now);
    // Stores ComputeNextRun and logs "Job scheduler: job [%1] is scheduled to start at [%2]"
    // or the warning "Job scheduler: job [%1] cannot find scheduled time"; a schedule that is
    // not enabled stores not-a-date-time silently. On an exception the next run is unchanged.
    void ScheduleNext(const schedule_moment_t& now);
    void ScheduleNext(const ptime& now);
    // After the start `taken` (the next run IsDue found due) has run: remembers it as the last
    // run and stores the next start after it, logged as ScheduleNext logs. Periodical: `taken`
    // plus the period (as often as needed for an instant after `taken`'s: the starts of a
    // skipped hour are one start); weekly and monthly: ComputeNextRun from `now`, or from just
    // after `taken` when `now` is not later (a clock set back while the task ran). Errors as
    // ComputeNextRun; the next run is then unchanged.
    void ScheduleAfterRun(const ptime& taken, const schedule_moment_t& now);
    // After the wall clock was set back: the next start computed again from `now` as for a new
    // task (a periodical schedule from its first start), but never the start last taken again
    // (then the one after it). Logged and failing as ScheduleNext.
    void RescheduleFromNow(const schedule_moment_t& now);
    // Nothing when `other`'s schedule equals this one's; otherwise takes it, resets the next
    // run and ScheduleNext(now), whose exception leaves the next run not-a-date-time.
    void UpdateSchedule(const CBaseComputableScheduleTask& other, const schedule_moment_t& now);
    void UpdateSchedule(const CBaseComputableScheduleTask& other, const ptime& now);
    // Whether to start now: enabled and now's instant strictly after the next run's, by less
    // than kMaxTimeMissed. A start missed by kMaxTimeMissed or more logs the warning
    // "Scheduled job [%1] was scheduled to start at [%2] but missed the start time. Time
    // missed: [%3]. Max time missed: [%4]." and is skipped: a weekly or monthly schedule is
    // computed again from `now` (not due); a periodical one moves, in its phase, to the latest
    // start at or before `now` that is later than the missed one (else to the one after it),
    // logged as ScheduleNext logs, and is due when that start has passed: it catches up once,
    // however many starts it missed, and that start stays due, however old, until a later one
    // passes.
    bool IsDue(const schedule_moment_t& now);
    bool IsDue(const ptime& now);

private:
    // The periodical schedule's period as a duration; its errors as ComputeNextRun's.
    boost::posix_time::time_duration Period() const;
    // The periodical move of IsDue after a missed start at the instant `missed`.
    void CatchUp(const schedule_moment_t& now, int64_t missed);
    void LogScheduled() const;

    ptime nextRun_;
    ptime lastRun_;
    // The next run is a periodical start IsDue caught up after missed ones: due though it is
    // older than the tolerance.
    bool catchUp_ = false;
    const int32_t index_;
    const std::string name_;
    const guid::guid_t jobId_;
    CStartJobScheduleOptions schedule_;
};

}  // namespace task
}  // namespace schedulerlib
