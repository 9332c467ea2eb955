/*
 * Checks how a policy is read from XML, how its task schedules are looked up and how it is written
 * back. SPolicyInfo::FromXml turns each Schedule element into a calendar, which the tests compare
 * with one built directly through CStartJobScheduleOptions. Refused texts are checked by their
 * chain of messages, and several tests also compare the exact log lines. The written form differs
 * from the one read: a policy without tasks reads back, but one with task calendars does not.
 */
#include "scheduler/policy_info.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scheduler/default_task_schedule.h"
#include "scheduler/tests/schedule_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

// The Time of a periodical schedule is an interval and not a time of day: "02:00" means every 2
// hours.
const std::string kSchedule =
    "<Schedule RunManually=\"false\" ResumeMissedBackup=\"false\" Version=\"1\" Type=\"3\">"
    "<PeriodicallyInfo Time=\"02:00\" /><RetryInfo Enabled=\"false\" /></Schedule>";
// Only the hour and minute of Time count: the date and the 42 seconds are dropped, which leaves
// 10:15 on Mondays and Fridays.
const std::string kDailySchedule =
    "<Schedule RunManually=\"false\" ResumeMissedBackup=\"false\" Version=\"1\" Type=\"1\">"
    "<DailyInfo Time=\"01/02/2020 10:15:42\" Kind=\"0\" Days=\"Monday,Friday\" />"
    "<RetryInfo Enabled=\"false\" /></Schedule>";
// A schedule run manually is accepted without Version, Type or RetryInfo.
const std::string kManualSchedule = "<Schedule RunManually=\"true\" ResumeMissedBackup=\"false\" />";

std::string policy_of(const std::string& tasks) {
    return "<PolicyInfo>" + tasks + "</PolicyInfo>";
}
// The attributes are pasted straight after the closing quote of the name, so their text must bring
// its own leading space. Nothing is escaped here.
std::string task_of(const std::string& name, const std::string& schedule,
                    const std::string& attributes = "") {
    return "<Task Name=\"" + name + "\"" + attributes + ">" + schedule + "</Task>";
}

CStartJobScheduleOptions periodically(uint8_t hours) {
    CStartJobScheduleOptions options;
    options.SetPeriodically(hours, 0);
    return options;
}

TEST(PolicyInfo, EmptyTextIsTheDefaultPolicyAndLogsOnlyTheReadingLine) {
    test_support::log_capture_t capture;
    const SPolicyInfo policy = SPolicyInfo::FromXml("");
    EXPECT_TRUE(policy.tasks.empty());
    // With no RetentionTask read, the retention stays at its default of 3 days.
    EXPECT_EQ(policy.GetRetentionDays(), 3u);
    EXPECT_EQ(capture.bodies(), "tpx      | SPolicyInfo: reading policy from XML: \n");
}

TEST(PolicyInfo, ReadsTasksRetentionDaysAndKeepsTheFirstScheduleOfAName) {
    test_support::log_capture_t capture;
    // The second BackupTask tests a repeated name, Other is an element that is not a task, and the
    // 9 days sit on a task whose name is not RetentionTask. The last RetentionTask has no days at
    // all.
    const std::string text = "<PolicyInfo><Task Name=\"BackupTask\">" + kSchedule +
                             "</Task><Task Name=\"BackupTask\">" + kDailySchedule +
                             "</Task>"
                             "<Other Name=\"x\" /><Task Name=\"Custom\" RetentionDays=\"9\" />"
                             "<Task Name=\"RetentionTask\" RetentionDays=\"12abc\" />"
                             "<Task Name=\"RetentionTask\" /></PolicyInfo>";
    const SPolicyInfo policy = SPolicyInfo::FromXml(text);
    // The number is read from the leading digits, so "12abc" gives 12. The 9 of the Custom task is
    // not taken, and the RetentionTask without the attribute leaves the 12 as it was.
    EXPECT_EQ(policy.GetRetentionDays(), 12u);
    // A task without a Schedule element gets no entry, so Custom and RetentionTask are missing
    // here.
    ASSERT_EQ(policy.tasks.size(), 1u);
    EXPECT_EQ(policy.tasks.at("BackupTask"), periodically(2).GetCalendar());
    EXPECT_TRUE(policy.runManually.empty());
    // The second BackupTask schedule is still parsed and logged as daily at 10:15, although its
    // calendar is then not kept. The last RetentionTask logs the unchanged 12 days again.
    EXPECT_EQ(capture.bodies(), "tpx      | SPolicyInfo: reading policy from XML: " + text +
                                    "\n"
                                    "tpx      | SPolicyInfo: processing task BackupTask policy\n"
                                    "tpx      | SPolicyInfo: processing task BackupTask schedule\n"
                                    "tpx      | Schedule: periodically with interval 02:00.\n"
                                    "tpx      | SPolicyInfo: processing task BackupTask policy\n"
                                    "tpx      | SPolicyInfo: processing task BackupTask schedule\n"
                                    "tpx      | Schedule: daily at 10:15.\n"
                                    "tpx      | SPolicyInfo: processing task Custom policy\n"
                                    "tpx      | SPolicyInfo: processing task RetentionTask policy\n"
                                    "tpx      | SPolicyInfo: set retention days: 12\n"
                                    "tpx      | SPolicyInfo: processing task RetentionTask policy\n"
                                    "tpx      | SPolicyInfo: set retention days: 12\n");
}

TEST(PolicyInfo, TurnsEachScheduleKindIntoItsCalendar) {
    CStartJobScheduleOptions daily;
    WeekMask days;
    // Days 1 and 5 of the mask are the Monday and Friday named in kDailySchedule.
    days.Set(1, true);
    days.Set(5, true);
    daily.SetWeekly(10, 15, days);
    CStartJobScheduleOptions on_day;
    // The short month names here must give the same mask as "January,July" in the XML below.
    on_day.SetMonthlyOnDay(23, 5, DayOfMonth(32), MonthMask::FromString("Jan,Jul", ','));
    CStartJobScheduleOptions on_week_day;
    // Expected for the case with Week 2: the second such weekday of each month at 06:00. Its
    // DayOfMonth of 1 has no part in the calendar, whereas the case with Week 6 goes by DayOfMonth
    // and leaves DayOfWeek aside.
    on_week_day.SetMonthly(6, 0, EWeekDayNumber::Second, 2, MonthMask(true));
    struct Case {
        std::string schedule;
        CStartJobScheduleOptions::calendar_t calendar;
    };
    const std::string head = "<Schedule RunManually=\"false\" ResumeMissedBackup=\"false\" Version=\"1\" ";
    const std::string retry = "<RetryInfo Enabled=\"false\" />";
    const std::vector<Case> cases = {
        {kDailySchedule, daily.GetCalendar()},
        {head +
             "Type=\"2\"><MonthlyInfo Time=\"01/02/2020 23:05:00\" Week=\"6\" DayOfMonth=\"32\" "
             "DayOfWeek=\"0\" Months=\"January,July\" />" +
             retry + "</Schedule>",
         on_day.GetCalendar()},
        {head +
             "Type=\"2\"><MonthlyInfo Time=\"01/02/2020 06:00:00\" Week=\"2\" DayOfMonth=\"1\" "
             "DayOfWeek=\"2\" Months=\"Jan,Feb,Mar,Apr,May,Jun,Jul,Aug,Sep,Oct,Nov,Dec\" />" +
             retry + "</Schedule>",
         on_week_day.GetCalendar()},
        {kSchedule, periodically(2).GetCalendar()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.schedule);
        const SPolicyInfo policy = SPolicyInfo::FromXml(policy_of(task_of("BackupTask", c.schedule)));
        // Stops the test if the entry is missing, since at() on the next line would throw.
        ASSERT_EQ(policy.tasks.count("BackupTask"), 1u);
        EXPECT_EQ(policy.tasks.at("BackupTask"), c.calendar);
    }
    // The default task schedule is that of a policy asking for every 2 hours.
    EXPECT_EQ(GetDefaultTaskSchedule(), periodically(2).GetCalendar());
    EXPECT_EQ(GetDefaultTaskSchedule().ToString(false), "Every 2 hours (periodical)");
}

TEST(PolicyInfo, GivesTheDefaultToTasksWithoutAScheduleButNotToThoseRunManually) {
    SPolicyInfo policy =
        SPolicyInfo::FromXml(policy_of(task_of("BackupTask", kManualSchedule) +
                                       task_of("BackupTask", kSchedule) + "<Task Name=\"Other\" />"));
    // The first entry of a name wins for the manual flag too: the periodical schedule that follows
    // does not clear it.
    EXPECT_TRUE(policy.IsRunManually("BackupTask"));
    // The calendar kept for it is that of the default options, weekly at 00:30.
    EXPECT_EQ(policy.tasks.at("BackupTask"), CStartJobScheduleOptions().GetCalendar());
    // Being run manually outweighs both the calendar stored for the task and the default offered
    // here, so the result is empty.
    EXPECT_FALSE(policy.GetTaskSchedule("BackupTask", GetDefaultTaskSchedule()));

    // With neither an entry nor a default there is nothing to return.
    EXPECT_FALSE(policy.GetTaskSchedule("RetentionTask"));
    // Offering a default also stores it in the policy, which is why the same lookup without a
    // default succeeds right after this one and why the policy is not const.
    EXPECT_TRUE(policy.GetTaskSchedule("RetentionTask", GetDefaultTaskSchedule()) ==
                GetDefaultTaskSchedule());
    EXPECT_TRUE(policy.GetTaskSchedule("RetentionTask") == GetDefaultTaskSchedule());
    // An existing entry is not replaced.
    policy.AddTaskSchedule("RetentionTask", periodically(5).GetCalendar());
    EXPECT_TRUE(policy.GetTaskSchedule("RetentionTask") == GetDefaultTaskSchedule());
}

TEST(PolicyInfo, RejectsTextsThatAreNoPolicy) {
    struct Case {
        std::string text;
        std::string error;  // the start of what() is enough where the XML layer adds its lines
    };
    // An "abc" is refused because it has no leading digit, unlike the "12abc" that reads as 12.
    const std::vector<Case> cases = {
        {"<PolicyInfo><Task /></PolicyInfo>", "Attribute value is not specified. Attribute: [Name]."},
        {"<PolicyInfo><Task Name=\"RetentionTask\" RetentionDays=\"abc\" /></PolicyInfo>",
         "Cannot convert string value to unsigned integer. Given string: [abc]."},
        {"<Policy />", "XML root node [PolicyInfo] was not found."},
        {"<PolicyInfo>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string what = test_support::what_of([&] { SPolicyInfo::FromXml(c.text); });
        // This marker stands for a call that threw nothing, so a text wrongly accepted fails here
        // whatever prefix is expected.
        EXPECT_NE(what, "<nothing thrown>");
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(what.rfind(c.error, 0), 0u) << what;
    }
}

TEST(PolicyInfo, RejectsSchedulesItCannotRead) {
    struct Case {
        std::string schedule;
        std::vector<std::string> lines;
    };
    const std::string head = "<Schedule RunManually=\"false\" ResumeMissedBackup=\"false\" ";
    const std::string retry = "<RetryInfo Enabled=\"false\" />";
    // The lines run from the innermost cause outwards. Their last line shows the stage that
    // failed: "Failed to parse schedule info." while the XML is read, "Failed to process schedule"
    // when the values read are turned into a calendar.
    const std::vector<Case> cases = {
        {head + "Version=\"1\" Type=\"5\">" + retry + "</Schedule>",
         {"Unsupported  schedule type: 5.", "Failed to parse schedule info."}},
        {head + "Version=\"2\" Type=\"3\" />",
         {"Version 2 not supported.", "Failed to parse schedule info."}},
        // Type 4 reads, but gives no schedule.
        {head + "Version=\"1\" Type=\"4\">" + retry + "</Schedule>",
         {"Schedule type [4] is not supported.", "Failed to process schedule"}},
        // No month: the calendar's refusal with every line on the way.
        {head +
             "Version=\"1\" Type=\"2\"><MonthlyInfo Time=\"01/02/2020 10:15:00\" Week=\"6\" "
             "DayOfMonth=\"15\" DayOfWeek=\"0\" Months=\"\" />" +
             retry + "</Schedule>",
         {"No one month is chosen.", "ScheduleCalendar: Failed to set monthly schedule on day [15].",
          "CStartJobScheduleOptions: Failed set monthly schedule on day [15].",
          "Failed to process monthly schedule", "Failed to process schedule"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.schedule);
        // A new capture for each case keeps the log lines of earlier cases out of the search
        // below.
        test_support::log_capture_t capture;
        EXPECT_EQ(test_support::failure_texts(
                      [&] { SPolicyInfo::FromXml(policy_of(task_of("BackupTask", c.schedule))); }),
                  c.lines);
        // Only the case without months gets as far as describing its schedule, so its log line
        // carries the day and time and ends with "Failed."
        if (c.lines.front() == "No one month is chosen.") {
            EXPECT_NE(capture.bodies().find("tpx      | Schedule: on 15 day of month at 10:15. Failed.\n"),
                      std::string::npos)
                << capture.bodies();
        }
    }
}

TEST(PolicyInfo, WritesTheDefaultPolicyAsAnEmptyElementThatReadsBack) {
    const std::string text = PolicyInfoToXml(SPolicyInfo());
    EXPECT_EQ(text, "<PolicyInfo />");
    const SPolicyInfo back = SPolicyInfo::FromXml(text);
    EXPECT_TRUE(back.tasks.empty());
    // The written text holds no days, so this 3 is the reader's default again.
    EXPECT_EQ(back.GetRetentionDays(), 3u);
}

TEST(PolicyInfo, WritesTasksByNameWithTheirCalendarAndNoRetentionDays) {
    SPolicyInfo policy;
    // Differs from the default of 3, so the missing attribute checked below is not just a default
    // left out.
    policy.retentionDays = 7;
    // Added ahead of BackupTask, which still comes first in the text because tasks are written in
    // the order of their names.
    policy.AddTaskSchedule("RetentionTask", periodically(5).GetCalendar());
    policy.AddTaskSchedule("BackupTask", GetDefaultTaskSchedule());
    const std::string text = PolicyInfoToXml(policy);
    // The expected element comes from the calendar's own SaveToXml, so the test does not fix the
    // details of that format.
    const std::string calendar = test_support::element_xml(
        "Schedule", [](const xmlpp::CXmlNode& node) { GetDefaultTaskSchedule().SaveToXml(node); });
    // The match ends at the opening tag of the second task, so the calendar inside RetentionTask
    // is not compared.
    EXPECT_EQ(
        text.rfind(
            "<PolicyInfo><Task Name=\"BackupTask\">" + calendar + "</Task><Task Name=\"RetentionTask\">", 0),
        0u)
        << text;
    EXPECT_EQ(text.find("RetentionDays"), std::string::npos) << text;
    // The calendar form is not the schedule form the reader takes.
    EXPECT_EQ(test_support::failure_texts([&] { SPolicyInfo::FromXml(text); }),
              (std::vector<std::string>{"Attribute value is not specified. Attribute: [RunManually].",
                                        "Failed to parse schedule info."}));
}

}  // namespace
