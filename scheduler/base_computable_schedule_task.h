// schedulerlib::task::CBaseComputableScheduleTask: the base of every task the job engine runs. It
// holds the task's place in its job (job id, slot index, job name), its schedule (start-job
// options: an enabled flag and a calendar) and its next start time, which it computes from the
// schedule: periodical calendars keep the phase of their first start after midnight, weekly and
// monthly ones start at the calendar's time on the next day the calendar is on.
//
//   class CMyTask : public schedulerlib::task::CBaseComputableScheduleTask {
//       void Run() override { ... }
//   };
//   task->ScheduleNext(now);   // "Job scheduler: job [..] is scheduled to start at [..]"
//   if (task->IsDue(now)) { task->Run(); task->ScheduleNext(later); }
//
// Times are boost::posix_time::ptime values holding local wall-clock time in whole seconds;
// not-a-date-time means "not scheduled". Log lines go to the section "schd" and print times in
// Boost's simple string form ("2024-Jan-05 10:30:00", "00:30:00", "not-a-date-time").
//
// A task has no lock of its own: the engine calls it under its guard.
#pragma once

#include <cstdint>
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "CommonLib/text/guid.h"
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
    // Takes `other`'s schedule and next run: a task that replaces another under the same key
    // goes on where that one was.
    void TakeOverSchedule(const CBaseComputableScheduleTask& other);

    // The next start after `now` for the schedule, not stored: not-a-date-time when the
    // schedule is not enabled. Periodical: the first start (ComputeFirstPeriodicRun) while the
    // next run is not-a-date-time, else the next run plus the period, which may lie in the past.
    // Weekly and monthly: the calendar's time today, or from tomorrow when that is before
    // `now`, on the first day the calendar is on up to the end of the following year; logs
    // "Schedule time: [%1]", "Incrementing day at start because scheduled [%1] < now [%2]",
    // "Task is scheduled at [%1]." or "Task is not scheduled." (then not-a-date-time).
    // Throws exc::runtime_exc_t "Continuous schedule task is not computable", "Unknown type of
    // schedule", "Failed to compute next run: schedule time is zero."; a calendar without a
    // time boost::bad_optional_access; the calendar's date test's errors pass.
    ptime ComputeNextRun(const ptime& now) const;
    // The first multiple of `period` after `now`'s midnight that is not earlier than `now`
    // (on the next day when it reaches 24 hours). A zero period throws as ComputeNextRun.
    static ptime ComputeFirstPeriodicRun(const ScheduleTime& period, const ptime& now);
    // Stores ComputeNextRun and logs "Job scheduler: job [%1] is scheduled to start at [%2]"
    // or the warning "Job scheduler: job [%1] cannot find scheduled time"; a schedule that is
    // not enabled stores not-a-date-time silently. On an exception the next run is unchanged.
    void ScheduleNext(const ptime& now);
    // Nothing when `other`'s schedule equals this one's; otherwise takes it, resets the next
    // run and ScheduleNext(now), whose exception leaves the next run not-a-date-time.
    void UpdateSchedule(const CBaseComputableScheduleTask& other, const ptime& now);
    // Whether to start now: enabled and `now` strictly after the next run, by less than
    // kMaxTimeMissed. A start missed by kMaxTimeMissed or more logs the warning "Scheduled job
    // [%1] was scheduled to start at [%2] but missed the start time. Time missed: [%3]. Max
    // time missed: [%4].", reschedules from `now` and is due only when the new start is before
    // `now` as well (a periodical schedule that fell behind).
    bool IsDue(const ptime& now);

private:
    ptime nextRun_;
    const int32_t index_;
    const std::string name_;
    const guid::guid_t jobId_;
    CStartJobScheduleOptions schedule_;
};

}  // namespace task
}  // namespace schedulerlib
