/*
 * Feeds hand-written Schedule elements to ReadScheduleInfo and checks the fields it fills or the
 * texts it fails with. The Type attribute selects the one info element that is read: 1 daily, 2
 * monthly, 3 periodical and 4 none. A schedule that is run manually stops before any of that, and
 * the version of the peer decides whether the health check is read. Error lists start with the
 * innermost cause and end with the line of the outermost reader.
 */
#include "scheduler/schedule_info.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scheduler/tests/schedule_test_support.h"

namespace {

using schedulerlib::configserv::ReadScheduleInfo;
using schedulerlib::configserv::SScheduleInfo;
using test_support::failure_texts;
using test_support::root_of;

// The smallest retry element that is accepted: Enabled is required, while the counts may be left
// out and then read 0.
const std::string kRetry = "<RetryInfo Enabled=\"false\" />";

std::string schedule_element(const std::string& attributes, const std::string& children) {
    return "<Schedule " + attributes + ">" + children + "</Schedule>";
}

// RunManually is false so that reading goes on to the type, and Version is 1 because the reader
// refuses others such as 2.
std::string typed(const std::string& type, const std::string& children) {
    return schedule_element(
        "RunManually=\"false\" ResumeMissedBackup=\"0\" Version=\"1\" Type=\"" + type + "\"", children);
}

// Tests of the health check pass a peer version explicitly, since its elements are read or skipped
// by version.
SScheduleInfo read_info(const std::string& text, const SVersion& peer = SVersion()) {
    return ReadScheduleInfo(root_of(text), peer);
}

TEST(ScheduleInfo, RunManuallyNeedsNothingButResumeMissedBackup) {
    const SScheduleInfo info =
        read_info(schedule_element("RunManually=\"TRUE\" ResumeMissedBackup=\"yes\"", ""));
    EXPECT_TRUE(info.runManually);
    EXPECT_TRUE(info.resumeMissedBackup);
    EXPECT_FALSE(info.daily || info.monthly || info.periodically);
    EXPECT_EQ(info.retry.times, 0u);
}

TEST(ScheduleInfo, ReadsEachTypeWithItsInfoElement) {
    const SScheduleInfo daily = read_info(
        typed("1", "<DailyInfo Time=\"01/02/2020 10:15:42\" Kind=\"2\" Days=\"Monday, Friday\" />" + kRetry));
    ASSERT_TRUE(daily.daily);
    EXPECT_EQ(daily.type, 1);
    // The attribute holds a full date and time, but only hours and minutes are kept: 10:15:42
    // becomes 10:15.
    EXPECT_EQ(daily.daily->time, ScheduleTime(10, 15));
    EXPECT_EQ(daily.daily->kind, 2);
    EXPECT_EQ(daily.daily->days.ToIndexVector(), (std::vector<int32_t>{1, 5}));
    // Only the member that belongs to the type is filled; the others stay empty, so callers can
    // test them before use.
    EXPECT_FALSE(daily.monthly || daily.periodically);

    // 32 is the last day; a "Week" without a number reads 0.
    const SScheduleInfo monthly = read_info(typed("2",
                                                  "<MonthlyInfo Time=\"03/04/2021 23:59:00\" Week=\"x\" "
                                                  "DayOfMonth=\"32\" DayOfWeek=\"3\" Months=\"Jan,Dec\" />" +
                                                      kRetry));
    ASSERT_TRUE(monthly.monthly);
    EXPECT_EQ(monthly.monthly->time, ScheduleTime(23, 59));
    EXPECT_EQ(monthly.monthly->week, 0);
    EXPECT_TRUE(monthly.monthly->day.IsLast());
    EXPECT_EQ(monthly.monthly->dayOfWeek, 3);
    // Month names are read with or without a space after the comma and are written back with one.
    EXPECT_EQ(monthly.monthly->months.ToString(true), "Jan, Dec");

    const SScheduleInfo periodical =
        read_info(typed("3", "<PeriodicallyInfo Time=\"2:30\" /><RetryInfo Enabled=\"1\" Times=\"4\" />"));
    ASSERT_TRUE(periodical.periodically);
    // A periodical time is a plain HH:MM interval without a date, and a single digit for the hour
    // is enough.
    EXPECT_EQ(periodical.periodically->time, ScheduleTime(2, 30));
    EXPECT_TRUE(periodical.retry.enabled);
    EXPECT_EQ(periodical.retry.times, 4u);
    EXPECT_EQ(periodical.retry.timeoutMinutes, 0u);

    // Type 4: no info element, none read.
    const SScheduleInfo none = read_info(typed("4", "<DailyInfo />" + kRetry));
    EXPECT_EQ(none.type, 4);
    EXPECT_FALSE(none.daily || none.monthly || none.periodically);
}

TEST(ScheduleInfo, ReadsActiveFullFormsAndTheHealthCheckOnlyFromNewerPeers) {
    const std::string text = typed(
        "4",
        kRetry +
            "<ActiveFull Enabled=\"true\"><DailyInfo Days=\"Sun\" /><MonthlyInfo Week=\"5\" DayOfWeek=\"0\" "
            "Months=\"March\" /></ActiveFull><SyntheticFull Enabled=\"false\" />"
            "<HealthCheck Enabled=\"true\" /><HealthCheckOptions EnableSimpleObjectStorageRecheck=\"true\" "
            "/>");
    // The health check elements are in the text, but for an 11.9 peer they are left unread and
    // both flags stay false.
    const SScheduleInfo old_peer = read_info(text, SVersion(11, 9, 0, 0));
    EXPECT_TRUE(old_peer.activeFull.enabled);
    ASSERT_TRUE(old_peer.activeFull.daily);
    // Inside ActiveFull the Kind and Time attributes may be missing; they then read as 2 and
    // 00:00.
    EXPECT_EQ(old_peer.activeFull.daily->kind, 2);
    EXPECT_EQ(old_peer.activeFull.daily->time, ScheduleTime(0, 0));
    EXPECT_EQ(old_peer.activeFull.daily->days.ToIndexVector(), (std::vector<int32_t>{0}));
    ASSERT_TRUE(old_peer.activeFull.monthly);
    EXPECT_EQ(old_peer.activeFull.monthly->week, 5);
    // The monthly form here is given by week and day of week, so a missing DayOfMonth leaves the
    // day unset and is no error.
    EXPECT_FALSE(old_peer.activeFull.monthly->day.IsSet());
    EXPECT_FALSE(old_peer.syntheticFull.enabled);
    EXPECT_FALSE(old_peer.healthCheck.enabled);
    EXPECT_FALSE(old_peer.enableSimpleObjectStorageRecheck);

    // The same text from a 12.0 peer now fills both flags, so the change in behaviour lies above
    // 11.9 and no later than 12.0.
    const SScheduleInfo new_peer = read_info(text, SVersion(12, 0, 0, 0));
    EXPECT_TRUE(new_peer.healthCheck.enabled);
    EXPECT_TRUE(new_peer.enableSimpleObjectStorageRecheck);
}

TEST(ScheduleInfo, NamesWhatIsWrongAndAddsEachReadersLine) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // ReadScheduleInfo adds this line last to every failure in the table, whichever inner reader
    // failed first.
    const std::string outer = "Failed to parse schedule info.";
    const std::string monthly_line = "Failed to parse monthly schedule info";
    // The version is checked before the info element is looked for, so Version 2 is reported
    // although the element has no children. "abc" reads as 0 and is refused as version 0, while an
    // empty Week fails as a number. Dates are month first, so 13/01/2020 has no valid month.
    // DayOfMonth 0 is refused in MonthlyInfo, although a calendar element accepts 0 as an unset
    // day.
    const std::vector<Case> cases = {
        {schedule_element("RunManually=\"true\"", ""),
         {"Attribute value is not specified. Attribute: [ResumeMissedBackup].", outer}},
        {schedule_element("RunManually=\"false\" ResumeMissedBackup=\"false\" Version=\"2\" Type=\"3\"", ""),
         {"Version 2 not supported.", outer}},
        {schedule_element("RunManually=\"false\" ResumeMissedBackup=\"false\" Version=\"abc\"", ""),
         {"Version 0 not supported.", outer}},
        {typed("5", kRetry), {"Unsupported  schedule type: 5.", outer}},
        {typed("1", kRetry), {"No XML node with name [DailyInfo] found inside node [Schedule].", outer}},
        {typed("3", "<PeriodicallyInfo Time=\"02:00\" />"),
         {"No XML node with name [RetryInfo] found inside node [Schedule].", outer}},
        {typed("1", "<DailyInfo Time=\"13/01/2020 10:15:00\" Kind=\"0\" Days=\"Monday\" />" + kRetry),
         {"Unable to convert string [13/01/2020 10:15:00] with date format [%m/%d/%Y %H:%M:%S] to DateTime.",
          "Failed to parse daily schedule info", outer}},
        {typed("2",
               "<MonthlyInfo Time=\"01/02/2020 10:15:00\" Week=\"1\" DayOfMonth=\"0\" DayOfWeek=\"1\" "
               "Months=\"Jan\" />" +
                   kRetry),
         {"Day must be in range [1;31].", "DayOfMonth: Failed set [0].", monthly_line, outer}},
        {typed("2",
               "<MonthlyInfo Time=\"01/02/2020 10:15:00\" Week=\"\" DayOfMonth=\"3\" DayOfWeek=\"1\" "
               "Months=\"Jan\" />" +
                   kRetry),
         {"Cannot convert string value to signed integer. Given string: [].", monthly_line, outer}},
        {typed("3", "<PeriodicallyInfo Time=\"2h\" />" + kRetry),
         {"Please specify the time in HH:MM format", "Failed to convert from string.",
          "Failed to parse job info", outer}},
        {typed("4", "<RetryInfo />"),
         {"Attribute value is not specified. Attribute: [Enabled].", "Failed to parse retry info", outer}},
        {typed("4", kRetry + "<ActiveFull Enabled=\"1\"><DailyInfo Days=\"Someday\" /></ActiveFull>"),
         {"Unknown week day: [Someday].", "DayOfWeek: Failed to convert from string.",
          "WeekMask: Failed to convert from string vector.", "WeekMask: Failed to convert from string.",
          "Failed to parse additional daily schedule info", "ActiveFullInfo: Failed to deserialize from Xml.",
          outer}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The whole list is compared, so a reader that adds, drops or reorders a line fails the
        // case.
        EXPECT_EQ(failure_texts([&] { read_info(c.text); }), c.lines);
    }
    // Stands outside the table because it needs a 12.0 peer. For such a peer, a HealthCheck
    // element requires HealthCheckOptions beside it.
    EXPECT_EQ(failure_texts([&] {
                  read_info(typed("4", kRetry + "<HealthCheck Enabled=\"1\" />"), SVersion(12, 0, 0, 0));
              }),
              (std::vector<std::string>{
                  "No XML node with name [HealthCheckOptions] found inside node [Schedule].", outer}));
}

}  // namespace
