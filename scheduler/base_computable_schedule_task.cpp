/*
 * Computes when a job's schedule starts next and decides whether that start is due. Starts are
 * held as local wall-clock times, but are compared with now as instants in seconds, so that a
 * change of the zone's offset is taken into account. The methods share nextRun_ (not_a_date_time
 * when nothing is scheduled), lastRun_ and catchUp_. ScheduleNext sets the first start, IsDue
 * tests it and may move it when it was missed, and ScheduleAfterRun moves on from a start that was
 * taken.
 */
#include "scheduler/base_computable_schedule_task.h"

#include <utility>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_duration.hpp>
#include <boost/date_time/posix_time/time_formatters.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "scheduler/calendar_date.h"
#include "scheduler/schd_section.h"

namespace schedulerlib {
namespace task {

// 1800000000 microseconds are 30 minutes. IsDue compares with <, so a start 1799 seconds late
// still runs and one 1800 seconds late counts as missed.
const boost::posix_time::time_duration kMaxTimeMissed = boost::posix_time::microseconds(1800000000);

namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_duration;

std::string text_of(const ptime& time) {
    return boost::posix_time::to_simple_string(time);
}
std::string text_of(const time_duration& duration) {
    return boost::posix_time::to_simple_string(duration);
}

// The object is allocated once and not deleted, so the reference stays valid even for code that
// runs while statics are being destroyed.
const ptime& epoch() {
    static const ptime* const value = new ptime(boost::gregorian::date(1970, 1, 1));
    return *value;
}

// The calendar's date of a local wall-clock time: its fields, read as the broken-down form of
// the seconds.
schcalendarlib::model::CDate calendar_date_of(const ptime& time) {
    return schcalendarlib::model::CDate(datetime::CDateTime((time - epoch()).total_seconds(), false));
}

// Guards the division in ComputeFirstPeriodicRun and the loops that add Period() until they pass
// an instant: a zero period would divide by zero or never end.
void require_period(uint64_t seconds) {
    if (seconds == 0) {
        throw exc::runtime_exc_t("Failed to compute next run: schedule time is zero.");
    }
}

}  // namespace

CBaseComputableScheduleTask::CBaseComputableScheduleTask(int32_t index, std::string name,
                                                         CStartJobScheduleOptions schedule,
                                                         guid::guid_t jobId)
    : nextRun_(boost::posix_time::not_a_date_time),
      index_(index),
      name_(std::move(name)),
      jobId_(jobId),
      schedule_(std::move(schedule)) {}

CBaseComputableScheduleTask::~CBaseComputableScheduleTask() = default;

// Copies the schedule together with its progress and computes nothing, so a pending start or
// catch-up carries over unchanged. The index, name and job id stay this task's own.
// UpdateSchedule, by contrast, starts a changed schedule afresh.
void CBaseComputableScheduleTask::TakeOverSchedule(const CBaseComputableScheduleTask& other) {
    schedule_ = other.schedule_;
    nextRun_ = other.nextRun_;
    lastRun_ = other.lastRun_;
    catchUp_ = other.catchUp_;
}

// For a periodical calendar the time field is an interval: 02:30 means every two and a half hours.
// ComputeNextRun reads the same field as a time of day for weekly and monthly calendars.
time_duration CBaseComputableScheduleTask::Period() const {
    const ScheduleTime& period = schedule_.GetCalendar().GetTime();
    require_period(period.ToSeconds());
    return boost::posix_time::hours(period.GetHours()) + boost::posix_time::minutes(period.GetMinutes());
}

ptime CBaseComputableScheduleTask::ComputeNextRun(const ptime& now) const {
    return ComputeNextRun(schedule_moment_of_local(now));
}

// Changes no member, yet a periodical result depends on nextRun_: while one is set, the answer is
// one period after it, whatever `now` is. Callers that want a start counted from `now` clear
// nextRun_ first.
ptime CBaseComputableScheduleTask::ComputeNextRun(const schedule_moment_t& now) const {
    if (schedule_.IsDisabled()) {
        return ptime(boost::posix_time::not_a_date_time);
    }
    const schcalendarlib::model::structs::CScheduleCalendar& calendar = schedule_.GetCalendar();
    using calendar_t = schcalendarlib::model::structs::CScheduleCalendar;
    switch (calendar.GetType()) {
        case calendar_t::kPeriodically: {
            const time_duration period = Period();
            if (!nextRun_.is_not_a_date_time()) {
                // From the previous scheduled start, not from now: the starts keep their phase.
                return nextRun_ + period;
            }
            ptime first = ComputeFirstPeriodicRun(calendar.GetTime(), now.local);
            // In the hour a zone repeats, a start of the first pass may be behind now.
            while (instant_of_local_time(first) < now.utc) {
                first += period;
            }
            return first;
        }
        case calendar_t::kWeekly:
        case calendar_t::kMonthly:
            break;
        case calendar_t::kContinuous:
            throw exc::runtime_exc_t("Continuous schedule task is not computable");
        default:
            throw exc::runtime_exc_t("Unknown type of schedule");
    }
    logging::log_section_t& log = schd_section();
    const boost::gregorian::date start = now.local.date();
    const ScheduleTime& time = calendar.GetTime();
    const time_duration at =
        boost::posix_time::hours(time.GetHours()) + boost::posix_time::minutes(time.GetMinutes());
    log.message("Schedule time: [%1]", text_of(at));
    boost::gregorian::date day = start;
    const ptime today(start, at);
    // Strictly later: with a start at 22:00, a call at 22:00:00 still gets today's and one at
    // 22:00:01 goes on to tomorrow. ScheduleAfterRun relies on this when it asks from one second
    // after the start taken.
    if (now.utc > instant_of_local_time(today)) {
        log.message("Incrementing day at start because scheduled [%1] < now [%2]", text_of(today),
                    text_of(now.local));
        day += boost::gregorian::days(1);
    }
    // A weekly calendar has its days within any week; a monthly one has its dates within any
    // 400 years (146097 days, whole weeks too), after which the Gregorian calendar repeats
    // itself: 29 February of a leap year comes however far it is.
    const long horizon = calendar.IsWeekly() ? 7 : 146097;
    const boost::gregorian::date last_date(9999, 12, 31);
    // Adding the horizon close to year 9999 would leave the range of boost dates and throw, so the
    // search is cut off at the last date.
    const boost::gregorian::date end =
        (last_date - day).days() < horizon ? last_date : day + boost::gregorian::days(horizon);
    for (; day <= end; day += boost::gregorian::days(1)) {
        const ptime candidate(day, at);
        if (calendar.IsDateOn(calendar_date_of(candidate))) {
            log.message("Task is scheduled at [%1].", text_of(candidate));
            return candidate;
        }
        // Leaves before the loop's increment would step past the last date boost can hold.
        if (day == last_date) {
            break;
        }
    }
    log.message("Task is not scheduled.");
    return ptime(boost::posix_time::not_a_date_time);
}

// Rounds `now` up to a multiple of the period counted from midnight. With 02:30 (9000 s), 06:00 is
// 21600 s: 21600 / 9000 gives 2, so s is 18000, which is behind, and becomes 27000, or 07:30.
// Exactly 05:00 stays 05:00, but half a second later gives 07:30, as microseconds count. At 23:00
// the result is 90000 s, which is 01:00 of the next day.
ptime CBaseComputableScheduleTask::ComputeFirstPeriodicRun(const ScheduleTime& period, const ptime& now) {
    const int64_t seconds = static_cast<int64_t>(period.ToSeconds());
    require_period(static_cast<uint64_t>(seconds));
    const int64_t t = now.time_of_day().total_microseconds();
    int64_t s = (t / 1000000 / seconds) * seconds;
    if (s * 1000000 < t) {
        s += seconds;
    }
    return ptime(now.date()) + boost::posix_time::seconds(static_cast<long>(s));
}

void CBaseComputableScheduleTask::LogScheduled() const {
    if (nextRun_.is_not_a_date_time()) {
        schd_section().warning("Job scheduler: job [%1] cannot find scheduled time", name_);
    } else {
        schd_section().message("Job scheduler: job [%1] is scheduled to start at [%2]", name_,
                               text_of(nextRun_));
    }
}

void CBaseComputableScheduleTask::ScheduleNext(const ptime& now) {
    ScheduleNext(schedule_moment_of_local(now));
}

void CBaseComputableScheduleTask::ScheduleNext(const schedule_moment_t& now) {
    if (schedule_.IsDisabled()) {
        nextRun_ = ptime(boost::posix_time::not_a_date_time);
        catchUp_ = false;
        return;
    }
    // If this throws, nextRun_ and catchUp_ keep their values, since both are assigned only
    // afterwards.
    nextRun_ = ComputeNextRun(now);
    catchUp_ = false;
    LogScheduled();
}

void CBaseComputableScheduleTask::ScheduleAfterRun(const ptime& taken, const schedule_moment_t& now) {
    const int64_t taken_at = instant_of_local_time(taken);
    if (!schedule_.IsDisabled() && schedule_.GetCalendar().IsPeriodically()) {
        const time_duration period = Period();
        // Counts from the start taken, not from now, so a long run does not shift the phase:
        // hourly, taken at 10:00 and finished at 10:40, gives 11:00.
        ptime next = taken + period;
        // The starts of a skipped hour all come at the jump: they were taken with this one.
        while (instant_of_local_time(next) <= taken_at) {
            next += period;
        }
        lastRun_ = taken;
        nextRun_ = next;
        catchUp_ = false;
        LogScheduled();
        return;
    }
    // Never before the start just taken, also when the clock was set back while it ran.
    ScheduleNext(now.utc > taken_at ? now : schedule_moment_of_utc(taken_at + 1));
    // Remembered so that RescheduleFromNow does not offer the same start twice; recorded for a
    // disabled schedule as well.
    lastRun_ = taken;
}

void CBaseComputableScheduleTask::RescheduleFromNow(const schedule_moment_t& now) {
    if (schedule_.IsDisabled()) {
        ScheduleNext(now);
        return;
    }
    const ptime kept = nextRun_;
    // Cleared so that a periodical schedule is computed from `now` rather than from the old start;
    // the handler below puts the old start back if the computation throws.
    nextRun_ = ptime(boost::posix_time::not_a_date_time);
    try {
        ptime next = ComputeNextRun(now);
        if (!lastRun_.is_not_a_date_time() && !next.is_not_a_date_time()) {
            const int64_t last_at = instant_of_local_time(lastRun_);
            // The start found may be the one already taken: hourly, last run 10:00, rescheduled at
            // 10:00:00, finds 10:00 again and moves to 11:00. Only the same instant is skipped; an
            // earlier start, possible after the clock was set back, stands.
            if (instant_of_local_time(next) == last_at) {
                if (schedule_.GetCalendar().IsPeriodically()) {
                    while (instant_of_local_time(next) <= last_at) {
                        next += Period();
                    }
                } else {
                    next = ComputeNextRun(schedule_moment_of_utc(last_at + 1));
                }
            }
        }
        nextRun_ = next;
    } catch (...) {
        nextRun_ = kept;
        throw;
    }
    catchUp_ = false;
    LogScheduled();
}

void CBaseComputableScheduleTask::UpdateSchedule(const CBaseComputableScheduleTask& other, const ptime& now) {
    UpdateSchedule(other, schedule_moment_of_local(now));
}

void CBaseComputableScheduleTask::UpdateSchedule(const CBaseComputableScheduleTask& other,
                                                 const schedule_moment_t& now) {
    // An equal schedule keeps its pending start and catch-up; recomputing could shift the phase of
    // a periodical one.
    if (other.schedule_ == schedule_) {
        return;
    }
    schedule_ = other.schedule_;
    // Without this a new periodical schedule would start one new period after the old schedule's
    // start.
    nextRun_ = ptime(boost::posix_time::not_a_date_time);
    catchUp_ = false;
    ScheduleNext(now);
}

bool CBaseComputableScheduleTask::IsDue(const ptime& now) {
    return IsDue(schedule_moment_of_local(now));
}

// Not a pure query: a start missed by 30 minutes or more is logged and nextRun_ moved, so a call
// can change what the next one answers.
bool CBaseComputableScheduleTask::IsDue(const schedule_moment_t& now) {
    if (schedule_.IsDisabled() || nextRun_.is_not_a_date_time()) {
        return false;
    }
    const int64_t start = instant_of_local_time(nextRun_);
    // At the very second of the start the task is not due yet; it is one second later.
    if (!(now.utc > start)) {
        return false;
    }
    const time_duration missed = boost::posix_time::seconds(static_cast<long>(now.utc - start));
    if (missed < kMaxTimeMissed) {
        return true;
    }
    const bool periodical = schedule_.GetCalendar().IsPeriodically();
    // A start chosen by CatchUp may already be over 30 minutes old, so it stays due until the
    // following one. With a two-hour period and a catch-up start of 10:00, 11:30 is still due; at
    // 12:00 CatchUp moves on to 12:00.
    if (catchUp_ && periodical && now.utc < instant_of_local_time(nextRun_ + Period())) {
        return true;
    }
    schd_section().warning(
        "Scheduled job [%1] was scheduled to start at [%2] but missed the start time. Time missed: [%3]. Max "
        "time missed: [%4].",
        name_, text_of(nextRun_), text_of(missed), text_of(kMaxTimeMissed));
    if (periodical) {
        CatchUp(now, start);
        return catchUp_;
    }
    // Weekly and monthly schedules do not catch up: a 22:00 start first checked at 23:00 is
    // dropped for the next matching day.
    ScheduleNext(now);
    return !nextRun_.is_not_a_date_time() && now.utc > instant_of_local_time(nextRun_);
}

// Moves a missed periodical start to the latest one not after now, so many missed starts lead to
// one run. With a two-hour period, a missed 04:00 and now 11:30, 27000 s / 7200 s gives 3 steps
// and 10:00, which is due as a catch-up. `missed` is the instant of the old nextRun_.
void CBaseComputableScheduleTask::CatchUp(const schedule_moment_t& now, int64_t missed) {
    const time_duration period = Period();
    const int64_t period_seconds = period.total_seconds();
    // However many starts were missed (a clock set days forward), the task moves once.
    const int64_t behind = (now.local - nextRun_).total_seconds();
    int64_t steps = behind / period_seconds;
    // Less than one period behind: a six-hour period that missed 04:00 at 05:00 moves to 10:00,
    // still ahead, so catchUp_ ends false and nothing runs now.
    if (steps < 1) {
        steps = 1;
    }
    ptime next = nextRun_ + boost::posix_time::seconds(static_cast<long>(steps * period_seconds));
    // Local arithmetic across a change of the zone's offset may overshoot by that change.
    while (steps > 1 && instant_of_local_time(next) > now.utc) {
        --steps;
        next -= period;
    }
    // The new start must be a later instant than the missed one; local times around a skipped hour
    // can differ and still mean the same instant.
    while (instant_of_local_time(next) <= missed) {
        next += period;
    }
    nextRun_ = next;
    catchUp_ = now.utc > instant_of_local_time(nextRun_);
    LogScheduled();
}

}  // namespace task
}  // namespace schedulerlib
