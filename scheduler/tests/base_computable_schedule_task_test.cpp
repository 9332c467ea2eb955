#include "scheduler/base_computable_schedule_task.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "CommonLib/streams/xml_document.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/streams/xml_values.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using boost::posix_time::ptime;
using schedulerlib::task::CBaseComputableScheduleTask;

class schedule_probe_task_t : public CBaseComputableScheduleTask {
public:
    explicit schedule_probe_task_t(const CStartJobScheduleOptions& schedule)
        : CBaseComputableScheduleTask(0, "probe", schedule, guid::guid_t::Create()) {}
    void Run() override {}
};

ptime task_time(int day, int hour, int minute, int second = 0) {
    return ptime(boost::gregorian::date(2024, 1, day), boost::posix_time::hours(hour) +
                                                           boost::posix_time::minutes(minute) +
                                                           boost::posix_time::seconds(second));
}

CStartJobScheduleOptions every_hours(uint8_t hours) {
    CStartJobScheduleOptions options;
    options.SetPeriodically(hours, 0);
    return options;
}

CStartJobScheduleOptions daily_at(uint8_t hours, uint8_t minutes, const WeekMask& days = WeekMask(true)) {
    CStartJobScheduleOptions options;
    options.SetWeekly(hours, minutes, days);
    return options;
}

// Options of a calendar read back from its XML form with one attribute of `element` ("" for the
// calendar element itself, else a child) changed: the reader stores what it reads unchecked.
CStartJobScheduleOptions edited_calendar(const CStartJobScheduleOptions& options, const std::string& element,
                                         const std::string& attribute, const std::string& value) {
    CXmlDocument document;
    const xmlpp::CXmlNode root = document.CreateRootNode("Schedule");
    options.GetCalendar().SaveToXml(root);
    xmlpp::SetAttributeValue(element.empty() ? root : xmlpp::GetChild(root, element), attribute, value);
    return CStartJobScheduleOptions(true, CStartJobScheduleOptions::calendar_t::LoadFromXml(root));
}

TEST(ComputableScheduleTask, PeriodicalStartsFollowThePeriodFromMidnightAndKeepTheirPhase) {
    struct Case {
        uint8_t hours;
        ptime now;
        ptime first;
    };
    const std::vector<Case> cases = {
        {2, task_time(5, 9, 15), task_time(5, 10, 0)},
        {2, task_time(5, 10, 0), task_time(5, 10, 0)},
        {2, task_time(5, 23, 30), task_time(6, 0, 0)},
        {5, task_time(5, 22, 0), task_time(6, 1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(boost::posix_time::to_simple_string(c.now));
        schedule_probe_task_t task(every_hours(c.hours));
        EXPECT_EQ(task.ComputeNextRun(c.now), c.first);
        EXPECT_TRUE(task.GetNextRun().is_not_a_date_time());
    }

    schedule_probe_task_t task(every_hours(2));
    test_support::log_capture_t capture;
    task.ScheduleNext(task_time(5, 9, 15));
    EXPECT_EQ(task.GetNextRun(), task_time(5, 10, 0));
    // A run that ends late does not move the phase.
    task.ScheduleNext(task_time(5, 11, 40));
    EXPECT_EQ(task.GetNextRun(), task_time(5, 12, 0));
    EXPECT_EQ(capture.bodies(),
              "schd     | Job scheduler: job [probe] is scheduled to start at [2024-Jan-05 10:00:00]\n"
              "schd     | Job scheduler: job [probe] is scheduled to start at [2024-Jan-05 12:00:00]\n");
}

TEST(ComputableScheduleTask, DailyStartsAtItsTimeTodayOrFromTomorrow) {
    schedule_probe_task_t task(daily_at(10, 30));
    EXPECT_EQ(task.ComputeNextRun(task_time(5, 9, 0)), task_time(5, 10, 30));
    EXPECT_EQ(task.ComputeNextRun(task_time(5, 10, 30)), task_time(5, 10, 30));

    test_support::log_capture_t capture;
    EXPECT_EQ(task.ComputeNextRun(task_time(5, 11, 0)), task_time(6, 10, 30));
    EXPECT_EQ(
        capture.bodies(),
        "schd     | Schedule time: [10:30:00]\n"
        "schd     | Incrementing day at start because scheduled [2024-Jan-05 10:30:00] < now [2024-Jan-05 "
        "11:00:00]\n"
        "schd     | Task is scheduled at [2024-Jan-06 10:30:00].\n");

    // Friday the 5th: the next Monday is the 8th.
    WeekMask monday;
    monday.Set(1, true);
    EXPECT_EQ(schedule_probe_task_t(daily_at(10, 30, monday)).ComputeNextRun(task_time(5, 11, 0)),
              task_time(8, 10, 30));
}

TEST(ComputableScheduleTask, ACalendarWithoutADayIsNeverScheduled) {
    schedule_probe_task_t task(daily_at(10, 30, WeekMask(false)));
    test_support::log_capture_t capture;
    task.ScheduleNext(task_time(5, 9, 0));
    EXPECT_TRUE(task.GetNextRun().is_not_a_date_time());
    EXPECT_FALSE(task.IsDue(task_time(20, 9, 0)));
    EXPECT_EQ(capture.bodies(),
              "schd     | Schedule time: [10:30:00]\n"
              "schd     | Task is not scheduled.\n"
              "schd     | WARN|Job scheduler: job [probe] cannot find scheduled time\n");
}

TEST(ComputableScheduleTask, IsDueOnlyAfterItsStartAndWithinThirtyMinutes) {
    schedule_probe_task_t task(daily_at(10, 30));
    task.ScheduleNext(task_time(5, 9, 0));
    EXPECT_FALSE(task.IsDue(task_time(5, 10, 30)));
    EXPECT_TRUE(task.IsDue(task_time(5, 10, 30, 15)));
    EXPECT_TRUE(task.IsDue(task_time(5, 10, 59, 59)));

    // Missed by exactly the tolerance: skipped and moved to the next day.
    test_support::log_capture_t capture;
    EXPECT_FALSE(task.IsDue(task_time(5, 11, 0)));
    EXPECT_EQ(task.GetNextRun(), task_time(6, 10, 30));
    EXPECT_NE(
        capture.bodies().find("schd     | WARN|Scheduled job [probe] was scheduled to start at [2024-Jan-05 "
                              "10:30:00] but missed "
                              "the start time. Time missed: [00:30:00]. Max time missed: [00:30:00].\n"),
        std::string::npos)
        << capture.bodies();
}

TEST(ComputableScheduleTask, APeriodicalTaskThatFellBehindIsDueWhenItsNextStartHasPassedToo) {
    struct Case {
        ptime now;
        bool due;
        std::string missed;
    };
    const std::vector<Case> cases = {
        {task_time(5, 9, 0), false, "01:00:00"},
        {task_time(5, 10, 20), true, "02:20:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missed);
        schedule_probe_task_t task(every_hours(2));
        task.ScheduleNext(task_time(5, 7, 30));
        ASSERT_EQ(task.GetNextRun(), task_time(5, 8, 0));
        test_support::log_capture_t capture;
        EXPECT_EQ(task.IsDue(c.now), c.due);
        EXPECT_EQ(task.GetNextRun(), task_time(5, 10, 0));
        EXPECT_NE(capture.bodies().find("Time missed: [" + c.missed + "]."), std::string::npos)
            << capture.bodies();
    }
}

TEST(ComputableScheduleTask, ADisabledScheduleIsNeverDueAndLogsNothing) {
    CStartJobScheduleOptions options = every_hours(2);
    options.Disable();
    schedule_probe_task_t task(options);
    test_support::log_capture_t capture;
    task.ScheduleNext(task_time(5, 9, 0));
    EXPECT_TRUE(task.ComputeNextRun(task_time(5, 9, 0)).is_not_a_date_time());
    EXPECT_TRUE(task.GetNextRun().is_not_a_date_time());
    EXPECT_FALSE(task.IsDue(task_time(6, 9, 0)));
    EXPECT_EQ(capture.bodies(), "");
}

TEST(ComputableScheduleTask, UpdateScheduleRecomputesOnlyAChangedSchedule) {
    schedule_probe_task_t task(every_hours(2));
    task.ScheduleNext(task_time(5, 9, 15));
    task.UpdateSchedule(schedule_probe_task_t(every_hours(2)), task_time(5, 13, 0));
    EXPECT_EQ(task.GetNextRun(), task_time(5, 10, 0));

    // A changed period starts again from its first start after now.
    task.UpdateSchedule(schedule_probe_task_t(every_hours(3)), task_time(5, 13, 0));
    EXPECT_EQ(task.GetNextRun(), task_time(5, 15, 0));
    EXPECT_EQ(task.GetSchedule(), every_hours(3));
}

TEST(ComputableScheduleTask, RefusesCalendarsItCannotComputeAndKeepsItsNextRun) {
    CStartJobScheduleOptions continuous;
    continuous.SetContinuously();
    struct Case {
        std::string name;
        CStartJobScheduleOptions schedule;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"continuous", continuous, "Continuous schedule task is not computable"},
        {"type 7", edited_calendar(every_hours(2), "", "Type", "7"), "Unknown type of schedule"},
        {"zero period", edited_calendar(every_hours(2), "Time", "Hours", "0"),
         "Failed to compute next run: schedule time is zero."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        schedule_probe_task_t task(every_hours(2));
        task.ScheduleNext(task_time(5, 9, 15));
        task.SetSchedule(c.schedule);
        EXPECT_EQ(test_support::what_of([&] { task.ScheduleNext(task_time(5, 9, 30)); }), c.error);
        EXPECT_EQ(task.GetNextRun(), task_time(5, 10, 0));
    }
}

}  // namespace
