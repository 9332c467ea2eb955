// The job engine and its tasks when the wall clock misbehaves: the hour a zone skips in spring
// and repeats in autumn, a clock set back or forward, a calendar whose next date is years
// away. Each case drives the real engine and task tick by tick on the manual clock, in the zone
// the case names (the system's tzdata), and records the local time of every run.
#include <time.h>

#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>

#include "scheduler/job_computable_scheduler.h"
#include "scheduler/local_wall_time.h"
#include "scheduler/schedule_calendar.h"
#include "scheduler/tests/manual_job_clock.h"
#include "scheduler/tests/schedule_test_support.h"
#include "tests/support/log_capture.h"

namespace {

using schedulerlib::CJobComputableScheduler;
using test_support::manual_job_clock_t;
using test_support::utc_seconds;

const guid::guid_t kClockCaseJob(std::string("{5c4e2a10-0000-4000-8000-0000000000c1}"));
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 24 * kHour;

// The local wall-clock time of `wall` with the zone's abbreviation, as an operator reads it.
std::string local_text(time_t wall) {
    struct tm fields {};
    ::localtime_r(&wall, &fields);
    char text[64] = {};
    ::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S %Z", &fields);
    return text;
}

CStartJobScheduleOptions clock_case_daily(uint8_t hours, uint8_t minutes) {
    CStartJobScheduleOptions options;
    options.SetWeekly(hours, minutes, WeekMask(true));
    return options;
}
CStartJobScheduleOptions clock_case_sundays(uint8_t hours, uint8_t minutes) {
    CStartJobScheduleOptions options;
    options.SetWeekly(hours, minutes, test_support::week_mask_of({0}));
    return options;
}
CStartJobScheduleOptions clock_case_sunday_of_month(EWeekDayNumber::type number, uint8_t hours,
                                                    uint8_t minutes) {
    CStartJobScheduleOptions options;
    options.SetMonthly(hours, minutes, number, 0, MonthMask(true));
    return options;
}
CStartJobScheduleOptions clock_case_every_hours(uint8_t hours) {
    CStartJobScheduleOptions options;
    options.SetPeriodically(hours, 0);
    return options;
}
CStartJobScheduleOptions clock_case_february(uint64_t day, uint8_t hours, uint8_t minutes) {
    CStartJobScheduleOptions options;
    options.SetMonthlyOnDay(hours, minutes, DayOfMonth(day), test_support::month_mask_of({1}));
    return options;
}

class clock_case_task_t : public schedulerlib::task::CBaseComputableScheduleTask {
public:
    clock_case_task_t(const CStartJobScheduleOptions& schedule, std::function<void()> body)
        : CBaseComputableScheduleTask(0, "backup", schedule, kClockCaseJob), body_(std::move(body)) {}
    void Run() override { body_(); }

private:
    const std::function<void()> body_;
};

// One engine with one task on a manual clock from `start`, driven by 15-second ticks; it
// records the local time of each run. A restart is a new process: a new clock, engine and task.
class clock_drive_t {
public:
    clock_drive_t(const CStartJobScheduleOptions& schedule, time_t start) : schedule_(schedule) {
        restart(start);
    }
    ~clock_drive_t() { engine_.reset(); }

    void restart(time_t wall) {
        engine_.reset();
        clock_ = boost::make_shared<manual_job_clock_t>(wall);
        const boost::shared_ptr<manual_job_clock_t> clock = clock_;
        task_ = boost::make_shared<clock_case_task_t>(schedule_, [this, clock] {
            std::lock_guard<std::mutex> lock(mutex_);
            runs_.push_back(local_text(clock->wall_now()));
            if (stepInRun_ != 0) {
                clock->set_wall(clock->wall_now() + stepInRun_);
                stepInRun_ = 0;
            }
        });
        engine_.reset(new CJobComputableScheduler("TPX Scheduler", 2, nullptr, nullptr, clock_));
        EXPECT_TRUE(clock_->wait_for_arms(1));
        engine_->AddTask(task_);
    }
    // Ticks until the wall clock reaches `wall`.
    void tick_until(time_t wall) {
        while (clock_->wall_now() < wall) {
            if (!clock_->tick()) {
                ADD_FAILURE() << "the engine did not finish a tick";
                return;
            }
        }
    }
    // The wall clock set by `seconds`; the steady clock stays.
    void step(int64_t seconds) { clock_->set_wall(clock_->wall_now() + seconds); }
    void step_during_next_run(int64_t seconds) {
        std::lock_guard<std::mutex> lock(mutex_);
        stepInRun_ = seconds;
    }
    time_t wall() const { return clock_->wall_now(); }

    std::vector<std::string> runs() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return runs_;
    }
    std::string next_run() const { return boost::posix_time::to_simple_string(task_->GetNextRun()); }

private:
    const CStartJobScheduleOptions schedule_;
    mutable std::mutex mutex_;
    std::vector<std::string> runs_;  // guarded by mutex_
    int64_t stepInRun_ = 0;          // guarded by mutex_
    boost::shared_ptr<manual_job_clock_t> clock_;
    boost::shared_ptr<clock_case_task_t> task_;
    std::unique_ptr<CJobComputableScheduler> engine_;
};

boost::posix_time::ptime clock_case_local(int year, int month, int day, int hour, int minute) {
    return boost::posix_time::ptime(boost::gregorian::date(year, month, day),
                                    boost::posix_time::hours(hour) + boost::posix_time::minutes(minute));
}

TEST(LocalWallTime, ASkippedTimeFallsOnTheJumpAndARepeatedOneOnItsFirstOccurrence) {
    struct Case {
        const char* zone;
        boost::posix_time::ptime local;
        time_t utc;
    };
    const std::vector<Case> cases = {
        {"Europe/Berlin", clock_case_local(2026, 3, 29, 1, 59), utc_seconds(2026, 3, 29, 0, 59, 0)},
        {"Europe/Berlin", clock_case_local(2026, 3, 29, 2, 0), utc_seconds(2026, 3, 29, 1, 0, 0)},
        {"Europe/Berlin", clock_case_local(2026, 3, 29, 2, 59), utc_seconds(2026, 3, 29, 1, 0, 0)},
        {"Europe/Berlin", clock_case_local(2026, 3, 29, 3, 0), utc_seconds(2026, 3, 29, 1, 0, 0)},
        {"Europe/Berlin", clock_case_local(2026, 10, 25, 2, 30), utc_seconds(2026, 10, 25, 0, 30, 0)},
        {"Europe/Berlin", clock_case_local(2026, 10, 25, 3, 0), utc_seconds(2026, 10, 25, 2, 0, 0)},
        {"Europe/Berlin", clock_case_local(2026, 1, 15, 10, 0), utc_seconds(2026, 1, 15, 9, 0, 0)},
        {"Australia/Lord_Howe", clock_case_local(2026, 10, 4, 2, 15), utc_seconds(2026, 10, 3, 15, 30, 0)},
        {"Australia/Lord_Howe", clock_case_local(2027, 4, 4, 1, 45), utc_seconds(2027, 4, 3, 14, 45, 0)},
        {"UTC", clock_case_local(2024, 2, 29, 10, 0), utc_seconds(2024, 2, 29, 10, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + boost::posix_time::to_simple_string(c.local));
        const test_support::scoped_time_zone_t zone(c.zone);
        EXPECT_EQ(schedulerlib::instant_of_local_time(c.local), c.utc);
    }
    EXPECT_EQ(
        schedulerlib::instant_of_local_time(boost::posix_time::ptime(boost::posix_time::not_a_date_time)),
        std::numeric_limits<int64_t>::max());
}

struct zone_day_case_t {
    std::string name;
    const char* zone;
    CStartJobScheduleOptions schedule;
    time_t from;   // the engine starts
    time_t until;  // the last tick
    std::vector<std::string> runs;
    std::string next;
};

void expect_zone_day(const zone_day_case_t& c) {
    SCOPED_TRACE(c.name);
    const test_support::scoped_time_zone_t zone(c.zone);
    clock_drive_t drive(c.schedule, c.from);
    drive.tick_until(c.until);
    EXPECT_EQ(drive.runs(), c.runs);
    EXPECT_EQ(drive.next_run(), c.next);
}

TEST(ScheduleAcrossZoneChanges, AStartInTheSkippedHourIsTakenOnceThatDayAtTheEndOfTheJump) {
    // Berlin 2026-03-29: 02:00 CET (01:00 UTC) becomes 03:00 CEST. New York 2026-03-08: 02:00 EST
    // (07:00 UTC) becomes 03:00 EDT. Lord Howe 2026-10-04: 02:00 (+10:30, 15:30 UTC the day
    // before) becomes 02:30 (+11).
    const time_t berlin_from = utc_seconds(2026, 3, 29, 0, 30, 0);  // 01:30 CET
    const time_t berlin_until = utc_seconds(2026, 3, 29, 2, 0, 0);  // 04:00 CEST
    const time_t york_from = utc_seconds(2026, 3, 8, 6, 30, 0);     // 01:30 EST
    const time_t york_until = utc_seconds(2026, 3, 8, 8, 0, 0);     // 04:00 EDT
    const time_t howe_from = utc_seconds(2026, 10, 3, 15, 0, 0);    // 01:30 +1030
    const time_t howe_until = utc_seconds(2026, 10, 3, 16, 30, 0);  // 03:30 +11
    const std::vector<std::string> berlin_run = {"2026-03-29 03:00:15 CEST"};
    const std::vector<std::string> york_run = {"2026-03-08 03:00:15 EDT"};
    const std::vector<std::string> howe_run = {"2026-10-04 02:30:15 +11"};
    const std::vector<zone_day_case_t> cases = {
        {"Berlin daily 02:00", "Europe/Berlin", clock_case_daily(2, 0), berlin_from, berlin_until, berlin_run,
         "2026-Mar-30 02:00:00"},
        {"Berlin daily 02:15", "Europe/Berlin", clock_case_daily(2, 15), berlin_from, berlin_until,
         berlin_run, "2026-Mar-30 02:15:00"},
        {"Berlin daily 02:30", "Europe/Berlin", clock_case_daily(2, 30), berlin_from, berlin_until,
         berlin_run, "2026-Mar-30 02:30:00"},
        {"Berlin daily 02:45", "Europe/Berlin", clock_case_daily(2, 45), berlin_from, berlin_until,
         berlin_run, "2026-Mar-30 02:45:00"},
        {"Berlin Sundays 02:30", "Europe/Berlin", clock_case_sundays(2, 30), berlin_from, berlin_until,
         berlin_run, "2026-Apr-05 02:30:00"},
        {"Berlin last Sunday of the month 02:30", "Europe/Berlin",
         clock_case_sunday_of_month(EWeekDayNumber::Last, 2, 30), berlin_from, berlin_until, berlin_run,
         "2026-Apr-26 02:30:00"},
        {"New York daily 02:30", "America/New_York", clock_case_daily(2, 30), york_from, york_until, york_run,
         "2026-Mar-09 02:30:00"},
        {"Lord Howe daily 02:00", "Australia/Lord_Howe", clock_case_daily(2, 0), howe_from, howe_until,
         howe_run, "2026-Oct-05 02:00:00"},
        {"Lord Howe first Sunday of the month 02:00", "Australia/Lord_Howe",
         clock_case_sunday_of_month(EWeekDayNumber::First, 2, 0), howe_from, howe_until, howe_run,
         "2026-Nov-01 02:00:00"},
    };
    for (const zone_day_case_t& c : cases) {
        expect_zone_day(c);
    }
}

TEST(ScheduleAcrossZoneChanges, AStartInTheRepeatedHourIsTakenOnceAtItsFirstOccurrence) {
    // Berlin 2026-10-25: 03:00 CEST (01:00 UTC) becomes 02:00 CET; 02:30 comes at 00:30 and at
    // 01:30 UTC.
    const time_t from = utc_seconds(2026, 10, 25, 0, 0, 0);   // 02:00 CEST
    const time_t until = utc_seconds(2026, 10, 25, 2, 0, 0);  // 03:00 CET
    const std::vector<std::string> run = {"2026-10-25 02:30:15 CEST"};
    const std::vector<zone_day_case_t> cases = {
        {"daily 02:30", "Europe/Berlin", clock_case_daily(2, 30), from, until, run, "2026-Oct-26 02:30:00"},
        {"Sundays 02:30", "Europe/Berlin", clock_case_sundays(2, 30), from, until, run,
         "2026-Nov-01 02:30:00"},
        {"last Sunday of the month 02:30", "Europe/Berlin",
         clock_case_sunday_of_month(EWeekDayNumber::Last, 2, 30), from, until, run, "2026-Nov-29 02:30:00"},
    };
    for (const zone_day_case_t& c : cases) {
        expect_zone_day(c);
    }

    // The previous process took the 02:30 CEST start; the next one starts at 02:10 CET.
    struct Restart {
        std::string name;
        CStartJobScheduleOptions schedule;
        std::string next;
    };
    const std::vector<Restart> restarts = {
        {"daily 02:30", clock_case_daily(2, 30), "2026-Oct-26 02:30:00"},
        {"last Sunday of the month 02:30", clock_case_sunday_of_month(EWeekDayNumber::Last, 2, 30),
         "2026-Nov-29 02:30:00"},
    };
    for (const Restart& c : restarts) {
        SCOPED_TRACE("restarted inside the hour, " + c.name);
        const test_support::scoped_time_zone_t zone("Europe/Berlin");
        clock_drive_t drive(c.schedule, utc_seconds(2026, 10, 25, 0, 20, 0));
        drive.tick_until(utc_seconds(2026, 10, 25, 0, 45, 0));
        drive.restart(utc_seconds(2026, 10, 25, 1, 10, 0));
        drive.tick_until(until);
        EXPECT_EQ(drive.runs(), run);
        EXPECT_EQ(drive.next_run(), c.next);
    }
}

// Berlin in winter (CET, UTC+1): the engine starts on 2026-01-15 at 09:50 local.
const time_t kBeforeTen = utc_seconds(2026, 1, 15, 8, 50, 0);
time_t berlin_january(int day, int hour, int minute) {
    return utc_seconds(2026, 1, day, hour - 1, minute, 0);
}
const std::string kRanAtTen = "2026-01-15 10:00:15 CET";

// The wall clock set by `step` seconds when it reads `at` (reached by ticking from 09:50), then
// `after` seconds of ticks; `logged`, when given, is what the engine logs at the step's tick.
struct wall_step_case_t {
    std::string name;
    CStartJobScheduleOptions schedule;
    time_t at;
    int64_t step;
    std::vector<std::string> runs;
    std::string next;
    std::string logged;
};

void expect_wall_step(const wall_step_case_t& c, int64_t after) {
    SCOPED_TRACE(c.name);
    const test_support::scoped_time_zone_t zone("Europe/Berlin");
    clock_drive_t drive(c.schedule, kBeforeTen);
    drive.tick_until(c.at);
    test_support::log_capture_t capture;
    drive.step(c.step);
    drive.tick_until(drive.wall() + after);
    EXPECT_EQ(drive.runs(), c.runs);
    EXPECT_EQ(drive.next_run(), c.next);
    const std::string log = capture.bodies();
    EXPECT_EQ(log.find("set back") != std::string::npos, !c.logged.empty()) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
}

TEST(ScheduleWhenTheWallClockSteps, BackTheStartsAreComputedAgainFromTheNewNowButOneTakenIsNotTakenAgain) {
    const time_t ten_past = berlin_january(15, 10, 10);
    const time_t half_past = berlin_january(15, 10, 30);
    const std::vector<wall_step_case_t> cases = {
        {"daily 10:00, 25 h back at 10:10",
         clock_case_daily(10, 0),
         ten_past,
         -25 * kHour,
         {kRanAtTen, "2026-01-14 10:00:15 CET"},
         "2026-Jan-15 10:00:00",
         "schd     | WARN|Job scheduler: the wall clock was set back by [25:00:00]; the next starts are "
         "computed again from [2026-Jan-14 09:10:15].\n"
         "schd     | Schedule time: [10:00:00]\n"
         "schd     | Task is scheduled at [2026-Jan-14 10:00:00].\n"
         "schd     | Job scheduler: job [backup] is scheduled to start at [2026-Jan-14 10:00:00]\n"},
        {"every 2 hours, 25 h back at 10:10",
         clock_case_every_hours(2),
         ten_past,
         -25 * kHour,
         {kRanAtTen, "2026-01-14 10:00:15 CET", "2026-01-14 12:00:15 CET"},
         "2026-Jan-14 14:00:00",
         "set back by [25:00:00]"},
        {"daily 10:00, 1 h back at 10:30",
         clock_case_daily(10, 0),
         half_past,
         -kHour,
         {kRanAtTen},
         "2026-Jan-16 10:00:00",
         "set back by [01:00:00]"},
        {"every 2 hours, 1 h back at 10:30",
         clock_case_every_hours(2),
         half_past,
         -kHour,
         {kRanAtTen, "2026-01-15 12:00:15 CET"},
         "2026-Jan-15 14:00:00",
         "set back by [01:00:00]"},
    };
    for (const wall_step_case_t& c : cases) {
        expect_wall_step(c, 3 * kHour);
    }
}

TEST(ScheduleWhenTheWallClockSteps, BackDuringARunTheNextStartComesAfterTheOneJustTaken) {
    struct Case {
        std::string name;
        CStartJobScheduleOptions schedule;
        std::string next;
    };
    const std::vector<Case> cases = {
        {"daily 10:00", clock_case_daily(10, 0), "2026-Jan-16 10:00:00"},
        {"every 2 hours", clock_case_every_hours(2), "2026-Jan-15 12:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::scoped_time_zone_t zone("Europe/Berlin");
        clock_drive_t drive(c.schedule, kBeforeTen);
        drive.step_during_next_run(-5 * 60);
        drive.tick_until(berlin_january(15, 11, 0));
        EXPECT_EQ(drive.runs(), (std::vector<std::string>{kRanAtTen}));
        EXPECT_EQ(drive.next_run(), c.next);
    }
}

TEST(ScheduleWhenTheWallClockSteps, ForwardAPeriodicalScheduleCatchesUpOnceAndADailyStartIsSkipped) {
    const time_t ten_past = berlin_january(15, 10, 10);
    const std::vector<wall_step_case_t> cases = {
        {"every 2 hours, 10 h on at 10:10",
         clock_case_every_hours(2),
         ten_past,
         10 * kHour,
         {kRanAtTen, "2026-01-15 20:10:15 CET"},
         "2026-Jan-15 22:00:00",
         ""},
        // The start caught up is 50 minutes old and runs all the same.
        {"every 2 hours, 10 h on at 10:50",
         clock_case_every_hours(2),
         berlin_january(15, 10, 50),
         10 * kHour,
         {kRanAtTen, "2026-01-15 20:50:15 CET"},
         "2026-Jan-15 22:00:00",
         ""},
        {"every 2 hours, 25 h on at 10:10",
         clock_case_every_hours(2),
         ten_past,
         25 * kHour,
         {kRanAtTen, "2026-01-16 11:10:15 CET"},
         "2026-Jan-16 12:00:00",
         ""},
        {"every 2 hours, 40 days on at 10:10",
         clock_case_every_hours(2),
         ten_past,
         40 * kDay,
         {kRanAtTen, "2026-02-24 10:10:15 CET"},
         "2026-Feb-24 12:00:00",
         ""},
        {"daily 10:00, 10 h on at 09:55",
         clock_case_daily(10, 0),
         berlin_january(15, 9, 55),
         10 * kHour,
         {},
         "2026-Jan-16 10:00:00",
         ""},
    };
    for (const wall_step_case_t& c : cases) {
        // The 160 ticks in which the engine used to run the task at each one.
        expect_wall_step(c, 40 * 60);
    }
}

TEST(ScheduleOfFarDates, TheNextDateIsFoundHoweverFarItIs) {
    struct Case {
        std::string name;
        CStartJobScheduleOptions schedule;
        time_t from;
        std::vector<std::string> runs;
        std::string next;
    };
    const std::vector<Case> cases = {
        {"29 February, after its run",
         clock_case_february(29, 10, 0),
         utc_seconds(2024, 2, 29, 8, 50, 0),
         {"2024-02-29 10:00:15 CET"},
         "2028-Feb-29 10:00:00"},
        {"29 February, set on 1 March",
         clock_case_february(29, 10, 0),
         utc_seconds(2025, 3, 1, 8, 0, 0),
         {},
         "2028-Feb-29 10:00:00"},
        {"30 February, which never comes",
         clock_case_february(30, 10, 0),
         utc_seconds(2025, 3, 1, 8, 0, 0),
         {},
         "not-a-date-time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::scoped_time_zone_t zone("Europe/Berlin");
        clock_drive_t drive(c.schedule, c.from);
        drive.tick_until(c.from + kHour);
        EXPECT_EQ(drive.runs(), c.runs);
        EXPECT_EQ(drive.next_run(), c.next);
    }
}

}  // namespace
