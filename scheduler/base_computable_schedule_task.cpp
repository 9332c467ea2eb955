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

const ptime& epoch() {
    static const ptime* const value = new ptime(boost::gregorian::date(1970, 1, 1));
    return *value;
}

// The calendar's date of a local wall-clock time: its fields, read as the broken-down form of
// the seconds.
schcalendarlib::model::CDate calendar_date_of(const ptime& time) {
    return schcalendarlib::model::CDate(datetime::CDateTime((time - epoch()).total_seconds(), false));
}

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

void CBaseComputableScheduleTask::TakeOverSchedule(const CBaseComputableScheduleTask& other) {
    schedule_ = other.schedule_;
    nextRun_ = other.nextRun_;
}

ptime CBaseComputableScheduleTask::ComputeNextRun(const ptime& now) const {
    if (schedule_.IsDisabled()) {
        return ptime(boost::posix_time::not_a_date_time);
    }
    const schcalendarlib::model::structs::CScheduleCalendar& calendar = schedule_.GetCalendar();
    using calendar_t = schcalendarlib::model::structs::CScheduleCalendar;
    switch (calendar.GetType()) {
        case calendar_t::kPeriodically: {
            const ScheduleTime& period = calendar.GetTime();
            require_period(period.ToSeconds());
            if (nextRun_.is_not_a_date_time()) {
                return ComputeFirstPeriodicRun(period, now);
            }
            // From the previous scheduled start, not from now: the starts keep their phase.
            return nextRun_ + boost::posix_time::hours(period.GetHours()) +
                   boost::posix_time::minutes(period.GetMinutes());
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
    const boost::gregorian::date start = now.date();
    const ScheduleTime& time = calendar.GetTime();
    const time_duration at =
        boost::posix_time::hours(time.GetHours()) + boost::posix_time::minutes(time.GetMinutes());
    log.message("Schedule time: [%1]", text_of(at));
    boost::gregorian::date day = start;
    const ptime today(start, at);
    if (now > today) {
        log.message("Incrementing day at start because scheduled [%1] < now [%2]", text_of(today),
                    text_of(now));
        day += boost::gregorian::days(1);
    }
    // The rest of this year and the whole next one: at most 731 days.
    while (day.year() <= start.year() + 1) {
        const ptime candidate(day, at);
        if (calendar.IsDateOn(calendar_date_of(candidate))) {
            log.message("Task is scheduled at [%1].", text_of(candidate));
            return candidate;
        }
        day += boost::gregorian::days(1);
    }
    log.message("Task is not scheduled.");
    return ptime(boost::posix_time::not_a_date_time);
}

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

void CBaseComputableScheduleTask::ScheduleNext(const ptime& now) {
    if (schedule_.IsDisabled()) {
        nextRun_ = ptime(boost::posix_time::not_a_date_time);
        return;
    }
    nextRun_ = ComputeNextRun(now);
    if (nextRun_.is_not_a_date_time()) {
        schd_section().warning("Job scheduler: job [%1] cannot find scheduled time", name_);
    } else {
        schd_section().message("Job scheduler: job [%1] is scheduled to start at [%2]", name_,
                               text_of(nextRun_));
    }
}

void CBaseComputableScheduleTask::UpdateSchedule(const CBaseComputableScheduleTask& other, const ptime& now) {
    if (other.schedule_ == schedule_) {
        return;
    }
    schedule_ = other.schedule_;
    nextRun_ = ptime(boost::posix_time::not_a_date_time);
    ScheduleNext(now);
}

bool CBaseComputableScheduleTask::IsDue(const ptime& now) {
    if (schedule_.IsDisabled() || nextRun_.is_not_a_date_time() || !(now > nextRun_)) {
        return false;
    }
    const time_duration missed = now - nextRun_;
    if (missed < kMaxTimeMissed) {
        return true;
    }
    schd_section().warning(
        "Scheduled job [%1] was scheduled to start at [%2] but missed the start time. Time missed: [%3]. Max "
        "time missed: [%4].",
        name_, text_of(nextRun_), text_of(missed), text_of(kMaxTimeMissed));
    ScheduleNext(now);
    return !nextRun_.is_not_a_date_time() && now > nextRun_;
}

}  // namespace task
}  // namespace schedulerlib
