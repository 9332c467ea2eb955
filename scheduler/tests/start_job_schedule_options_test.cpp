/*
 * Exercises the two option types that pair an enabled flag with a calendar, from their defaults
 * and setters to their stored forms. One list holds a value of each schedule kind, and both the
 * XML and the binary round trip run over it, so a kind added there is covered by both. The older
 * XML forms are written out by hand, because saving produces the current version. Failure checks
 * read the thrown lines from the root cause outward to the options call that was made.
 */
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/text/tests/time_test_support.h"
#include "scheduler/active_full_options.h"
#include "scheduler/start_job_schedule_options.h"
#include "scheduler/tests/schedule_test_support.h"

using schcalendarlib::model::structs::CScheduleCalendar;
using test_support::element_xml;
using test_support::failure_outline;
using test_support::failure_texts;
using test_support::local_date;
using test_support::month_mask_of;
using test_support::one_byte_dev_t;
using test_support::root_of;

namespace {

// This is the outermost line when start options cannot be read from XML, so the checks on reading
// expect it last in the trace.
const char kDeserializeFromXml[] = "CStartJobScheduleOptions: Failed to deserialize from Xml.";

// One options value of each kind the setters make.
std::vector<CStartJobScheduleOptions> option_kinds() {
    // Index 0 keeps the default, which is disabled, while the setters below enable the others. The
    // round trips therefore see both states of the flag.
    std::vector<CStartJobScheduleOptions> kinds(6);
    kinds[1].SetWeekly(10, 30, WeekMask::FromString("Mon,Fri", ','));
    // Weekday 5 is Friday, and months 0 and 6 are January and July.
    kinds[2].SetMonthly(3, 0, EWeekDayNumber::Last, 5, month_mask_of({0, 6}));
    // 32 is the marker for the last day of the month, here February.
    kinds[3].SetMonthlyOnDay(23, 59, DayOfMonth(32), month_mask_of({1}));
    kinds[4].SetPeriodically(0, 0);
    kinds[5].SetContinuously();
    return kinds;
}

// Saving adds a Schedule element to the node it is given, so a parent is needed to hold it.
std::string options_xml(const CStartJobScheduleOptions& options) {
    return element_xml("Task", [&](const xmlpp::CXmlNode& task) { options.SaveToXml(task); });
}

// Loading also takes the parent and looks for Schedule below it; the text must include the
// surrounding element.
CStartJobScheduleOptions options_from(const std::string& xml) {
    return CStartJobScheduleOptions::LoadFromXml(root_of(xml));
}

// The lowest byte comes first: 100 gives the bytes 64 00 00 00 in hex. Building the string from a
// list of characters keeps the zero bytes, at which a C string would end.
std::string length_prefix(uint32_t length) {
    return std::string{static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
                       static_cast<char>((length >> 16) & 0xFF), static_cast<char>(length >> 24)};
}

}  // namespace

TEST(StartJobScheduleOptions, DefaultIsDisabledWeeklyOnEveryDayAtHalfPastMidnight) {
    const CStartJobScheduleOptions options;
    EXPECT_TRUE(options.IsDisabled());
    EXPECT_TRUE(options.IsWeekly());
    EXPECT_FALSE(options.IsNotWeekly());
    // All days are on even though the options are disabled: the flag and the calendar are
    // independent.
    EXPECT_TRUE(options.GetWeekMask().IsAllOn());
    EXPECT_EQ(options.GetTime(), ScheduleTime(0, 30));
    // Hours of zero are left out of the text, so 0:30 reads as "30 minutes".
    EXPECT_EQ(options.ToLogString(false), "Every day at 30 minutes");
    // The weekday matches, but a disabled schedule is not due on any date. The enabled copy below
    // accepts the same day.
    EXPECT_FALSE(options.IsDateOn(local_date(2024, 6, 10)));

    // Without a calendar the constructor falls back to the default one, so the flag is the one
    // difference from the default options.
    CStartJobScheduleOptions enabled(true, boost::none);
    EXPECT_TRUE(enabled.IsEnabled());
    EXPECT_EQ(enabled.GetCalendar(), options.GetCalendar());
    EXPECT_TRUE(enabled.IsDateOn(local_date(2024, 6, 10)));
    // Disabling changes the flag alone, which makes the two values equal again.
    enabled.Disable();
    EXPECT_EQ(enabled, options);

    CScheduleCalendar periodical;
    periodical.SetPeriodical(ScheduleTime(2, 0));
    const CStartJobScheduleOptions given(true, periodical);
    EXPECT_TRUE(given.IsPeriodically());
    EXPECT_EQ(given.GetCalendar(), periodical);
    // Equality covers the flag too: the same calendar with another flag is a different value.
    EXPECT_NE(given, CStartJobScheduleOptions(false, periodical));
}

TEST(StartJobScheduleOptions, SettersEnableAndNameTheirFailures) {
    CStartJobScheduleOptions options;
    // The options start out disabled, and a successful setter turns them on.
    options.SetPeriodically(2, 0);
    EXPECT_TRUE(options.IsEnabled());
    EXPECT_EQ(options.ToLogString(true), "Every 2 hours (periodical)");
    // Turned off again so that the checks after the failures can tell whether a refused setter
    // enabled the options.
    options.Disable();

    // Each layer adds a line: the time check, the calendar's time, the calendar's setter and the
    // options' setter. The time shows as 25:00 where ToString made it and as 25:0 where the plain
    // numbers were joined.
    EXPECT_EQ(
        failure_texts([&] { options.SetPeriodically(25, 0); }),
        (std::vector<std::string>{
            "Wrong hours of period.", "Failed to validate time [25:00] (schedule is periodically? [true]).",
            "Failed to set time", "ScheduleCalendar: Failed to set periodical schedule.",
            "CStartJobScheduleOptions: Failed set periodically at [25:0]."}));
    // The weekly schedule needs a time of day, so 24:00 is refused here although it would pass as
    // a period.
    EXPECT_EQ(failure_texts([&] { options.SetWeekly(24, 0, WeekMask(true)); }).back(),
              "CStartJobScheduleOptions: Failed set weekly schedule.");
    // A weekday schedule has to say which week of the month it means, and Every does not.
    EXPECT_EQ(
        failure_texts([&] { options.SetMonthly(1, 0, EWeekDayNumber::Every, 1, MonthMask(true)); }).back(),
        "CStartJobScheduleOptions: Failed set monthly schedule.");
    // The day is valid here; the empty month mask is what is refused, since such a schedule would
    // have no month to run in.
    EXPECT_EQ(failure_texts([&] { options.SetMonthlyOnDay(1, 0, DayOfMonth(32), MonthMask(false)); }).back(),
              "CStartJobScheduleOptions: Failed set monthly schedule on day [32].");
    // After four refused calls the options are still disabled and still periodical, so a failed
    // setter changed neither the flag nor the kind.
    EXPECT_TRUE(options.IsDisabled());
    EXPECT_TRUE(options.IsPeriodically());

    // The day is stored before the weekly calendar refuses the week-day number.
    CStartJobScheduleOptions weekly;
    EXPECT_EQ(failure_texts([&] { weekly.SetDayOfMonth(5); }),
              (std::vector<std::string>{"Week day number may be changed only for month schedule",
                                        "Failed to set week day number",
                                        "CStartJobScheduleOptions: Failed set day [5] of month."}));
    EXPECT_EQ(weekly.GetDayOfMonth().Get(), 5u);
    EXPECT_EQ(failure_texts([&] { weekly.SetDayOfMonth(33); }).back(),
              "CStartJobScheduleOptions: Failed set day [33] of month.");

    CStartJobScheduleOptions monthly;
    monthly.SetMonthly(6, 0, EWeekDayNumber::First, 1, MonthMask(true));
    monthly.Disable();
    // This changes the day without touching the flag: the options were disabled just before and
    // remain so, unlike after the full setters.
    monthly.SetLastDayOfMonth();
    EXPECT_TRUE(monthly.IsDisabled());
    // The day of the month and the numbered weekday exclude each other. Choosing a day resets the
    // number to Every, and choosing a number further down clears the day.
    EXPECT_EQ(monthly.GetWeekDayNumber(), EWeekDayNumber::Every);
    EXPECT_EQ(monthly.ToLogString(false), "Every last day of every month at 6 hours");
    monthly.SetWeekDayNumber(EWeekDayNumber::Second);
    EXPECT_FALSE(monthly.GetDayOfMonth().IsSet());
}

TEST(StartJobScheduleOptions, CurrentXmlFormReadsBackEachKind) {
    const std::string periodical = options_xml(option_kinds()[4]);
    // The search starts at 6, the length of the opening Task tag, so it finds the end of the
    // Schedule tag. Type 2 is the periodical kind, and DayOfMonth 0 says that no day is set.
    EXPECT_EQ(periodical.substr(0, periodical.find('>', 6) + 1),
              "<Task><Schedule Version=\"3\" IsEnabled=\"true\" WeekDayNumber=\"Every\" DayOfMonth=\"0\" "
              "Type=\"2\">");
    // The comparison covers the flag, the day, the week number and the calendar, so a field lost
    // on saving shows up here for the kind that uses it.
    for (const CStartJobScheduleOptions& options : option_kinds()) {
        SCOPED_TRACE(options.ToLogString(false));
        const std::string xml = options_xml(options);
        EXPECT_EQ(options_from(xml), options);
    }
}

TEST(StartJobScheduleOptions, ReadsVersionsAndTheOlderForms) {
    const CStartJobScheduleOptions defaults;
    // A task without a Schedule element is not an error and gives the disabled default, even when
    // it has other children.
    EXPECT_EQ(options_from("<Task />"), defaults);
    EXPECT_EQ(options_from("<Task><Other /></Task>"), defaults);

    // This is the tail of a document and starts inside the Schedule tag, so that each check can
    // put its own version in front of it.
    const std::string calendar =
        "WeekDayNumber=\"Every\" DayOfMonth=\"0\" Type=\"2\"><WeekMask Monday=\"true\" "
        "Tuesday=\"true\" Wednesday=\"true\" Thursday=\"true\" Friday=\"true\" "
        "Saturday=\"true\" Sunday=\"true\" /><MonthMask January=\"true\" February=\"true\" "
        "March=\"true\" April=\"true\" May=\"true\" June=\"true\" July=\"true\" "
        "August=\"true\" September=\"true\" October=\"true\" November=\"true\" "
        "December=\"true\" /><Time Hours=\"2\" Minutes=\"0\" /></Schedule></Task>";
    CStartJobScheduleOptions everyTwoHours;
    everyTwoHours.SetPeriodically(2, 0);
    // Version 0 with the flag inside the element is read in the same way as the current version 3.
    EXPECT_EQ(options_from("<Task><Schedule Version=\"0\" IsEnabled=\"true\" " + calendar), everyTwoHours);

    const std::string weekMask =
        "<WeekMask Monday=\"true\" Tuesday=\"false\" Wednesday=\"false\" Thursday=\"false\" Friday=\"false\" "
        "Saturday=\"false\" Sunday=\"true\" />";
    const std::string monthMask =
        "<MonthMask January=\"false\" February=\"true\" March=\"false\" April=\"false\" May=\"false\" "
        "June=\"false\" July=\"false\" August=\"false\" September=\"false\" October=\"false\" "
        "November=\"false\" December=\"false\" />";
    // The expected values come from the setters, which enable them. The rows for disabled tasks
    // rebuild the options from the same calendar with the flag off.
    CStartJobScheduleOptions daily;
    daily.SetWeekly(7, 15, WeekMask::FromString("Sun,Mon", ','));
    CStartJobScheduleOptions monthly;
    monthly.SetMonthlyOnDay(1, 0, DayOfMonth(10), MonthMask::FromString("Feb", ','));
    CStartJobScheduleOptions periodically;
    periodically.SetPeriodically(6, 0);
    // In the older forms the enabled flag is an attribute of the parent task. It is read in any
    // case, and a missing one means disabled. The time may stand on the Schedule element or in a
    // Time child. Type 0 is daily, 1 monthly and 2 periodical; without a version and a type the
    // schedule is daily.
    struct Case {
        const char* name;
        std::string xml;
        CStartJobScheduleOptions expected;
    } const cases[] = {
        {"daily, enabled",
         "<Task Schedule=\"true\"><Schedule><Time Hours=\"7\" Minutes=\"15\" />" + weekMask +
             "</Schedule></Task>",
         daily},
        {"daily, no flag", "<Task><Schedule Hours=\"7\" Minutes=\"15\">" + weekMask + "</Schedule></Task>",
         CStartJobScheduleOptions(false, daily.GetCalendar())},
        {"typed daily, version 1",
         "<Task Schedule=\"true\"><Schedule Version=\"1\" Type=\"0\" Hours=\"7\" Minutes=\"15\">" + weekMask +
             "</Schedule></Task>",
         daily},
        {"typed monthly, version 2",
         "<Task Schedule=\"TRUE\"><Schedule Version=\"2\" Type=\"1\" DayOfMonth=\"10\"><Time Hours=\"1\" "
         "Minutes=\"0\" />" +
             monthMask + "</Schedule></Task>",
         monthly},
        {"typed periodical",
         "<Task Schedule=\"false\"><Schedule Type=\"2\" Hours=\"6\" Minutes=\"0\" /></Task>",
         CStartJobScheduleOptions(false, periodically.GetCalendar())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(options_from(c.xml), c.expected);
    }

    // The rest of the text is valid, so the version alone causes the refusal: an unknown form is
    // not read as the newest one.
    EXPECT_EQ(
        failure_texts([&] { options_from("<Task><Schedule Version=\"4\" IsEnabled=\"true\" " + calendar); }),
        (std::vector<std::string>{"Unknown version: [4].", kDeserializeFromXml}));
    // Leaving out the type is allowed only when the version is missing too. With version 2 it is
    // an error instead of meaning daily.
    EXPECT_EQ(failure_texts(
                  [] { options_from("<Task><Schedule Version=\"2\" Hours=\"6\" Minutes=\"0\" /></Task>"); }),
              (std::vector<std::string>{"Attribute value is not specified. Attribute: [Type].",
                                        kDeserializeFromXml}));
    // 3 is the first number past the types that the older forms know.
    EXPECT_EQ(
        failure_texts([] { options_from("<Task><Schedule Type=\"3\" Hours=\"6\" Minutes=\"0\" /></Task>"); }),
        (std::vector<std::string>{"Schedule type [3] is not supported.", kDeserializeFromXml}));
    // 4294967296 is 2 to the power of 32, one more than 32 bits hold. Cut to its low bits it would
    // be 0 and pass for a daily schedule. The type is read before the time, which this text does
    // not have.
    EXPECT_EQ(failure_outline([] { options_from("<Task><Schedule Type=\"4294967296\" /></Task>"); }, 1),
              (std::vector<std::string>{"Unable to cast value from [l] to [j]. Value: [4294967296]",
                                        kDeserializeFromXml}));
    // The old periodical form is read through the same setter that callers use, so its time is
    // validated and the setter's lines appear in the trace.
    EXPECT_EQ(
        failure_texts(
            [] { options_from("<Task><Schedule Type=\"2\" Hours=\"25\" Minutes=\"0\" /></Task>"); }),
        (std::vector<std::string>{
            "Wrong hours of period.", "Failed to validate time [25:00] (schedule is periodically? [true]).",
            "Failed to set time", "ScheduleCalendar: Failed to set periodical schedule.",
            "CStartJobScheduleOptions: Failed set periodically at [25:0].",
            "CStartJobScheduleOptions: Failed to deserialize old-formated periodically options from Xml.",
            kDeserializeFromXml}));
    // Without version and type this is read as daily, and the daily form requires its week mask.
    EXPECT_EQ(failure_texts([] { options_from("<Task><Schedule Hours=\"6\" Minutes=\"0\" /></Task>"); }),
              (std::vector<std::string>{
                  "No XML node with name [WeekMask] found inside node [Schedule].",
                  "WeekMask: Failed to deserialize from Xml.",
                  "CStartJobScheduleOptions: Failed to deserialize old-formated daily options from Xml.",
                  kDeserializeFromXml}));
    // Version 3 expects the flag inside the element and does not look for a default when it is
    // missing.
    EXPECT_EQ(failure_texts([] { options_from("<Task><Schedule Version=\"3\" /></Task>"); }).front(),
              "Attribute value is not specified. Attribute: [IsEnabled].");
}

TEST(StartJobScheduleOptions, BinaryFormIsTheLengthAndTheXmlTextAlsoReadByteByByte) {
    for (const CStartJobScheduleOptions& options : option_kinds()) {
        SCOPED_TRACE(options.ToLogString(false));
        const auto written = boost::make_shared<one_byte_dev_t>();
        options.Serialize(written);
        // The binary form reuses the XML text, so the expected bytes can be made from the ordinary
        // XML output.
        const std::string task = options_xml(options);
        // 6 characters for the opening tag and 7 for the closing one make the 13 that are taken
        // off.
        const std::string schedule = task.substr(6, task.size() - 13);  // without <Task> and </Task>
        // The prefix counts the bytes of the text and not its own four.
        EXPECT_EQ(written->bytes(), length_prefix(static_cast<uint32_t>(schedule.size())) + schedule);

        // Reads of one byte each: the count and the text are read until complete.
        const auto reader = boost::make_shared<one_byte_dev_t>(written->bytes());
        // The reader must ask again after a short read and take a read of 0 bytes as the end of
        // the data.
        EXPECT_EQ(CStartJobScheduleOptions::Deserialize(reader), options);
    }

    // Three bytes do not complete the four-byte length, so reading fails before any text is asked
    // for.
    EXPECT_EQ(
        failure_texts(
            [] { CStartJobScheduleOptions::Deserialize(boost::make_shared<one_byte_dev_t>("abc")); }),
        (std::vector<std::string>{
            "Failed to retrieve value from the binary stream: received less bytes (3) than expected (4).",
            "CStartJobScheduleOptions: Failed to deserialize."}));
    // The prefix promises 100 bytes, but the text after it has 10. The cut-off text is reported as
    // such and does not reach the XML parser.
    EXPECT_EQ(
        failure_texts([] {
            CStartJobScheduleOptions::Deserialize(
                boost::make_shared<one_byte_dev_t>(length_prefix(100) + "<Schedule "));
        }),
        (std::vector<std::string>{
            "Failed to retrieve string from the IO device: received less bytes (10) than expected (100).",
            "CStartJobScheduleOptions: Failed to deserialize."}));
    // A stated length of 4 GiB holds no more than the bytes that came.
    EXPECT_EQ(
        failure_texts([] {
            // The message shows 4294967295, so the length is taken as unsigned and not as -1.
            CStartJobScheduleOptions::Deserialize(
                boost::make_shared<one_byte_dev_t>(length_prefix(0xFFFFFFFFu)));
        }).front(),
        "Failed to retrieve string from the IO device: received less bytes (0) than expected (4294967295).");
}

TEST(ActiveFullOptions, DefaultIsDisabledMonthlyOnTheFirstDayWithoutTime) {
    const ActiveFullOptions options;
    EXPECT_TRUE(options.IsDisabled());
    EXPECT_TRUE(options.IsMonthly());
    EXPECT_EQ(options.GetDayOfMonth().Get(), 1u);
    EXPECT_TRUE(options.GetMonthMask().IsAllOn());
    // This calendar has no time of its own, which is why the text below ends without an "at" part.
    EXPECT_FALSE(options.GetCalendar().HasTime());
    EXPECT_EQ(options.ToLogString(false), "Every 1 day of every month");
    // June 1 fits the day and the month, so the disabled flag alone makes this false.
    EXPECT_FALSE(options.IsDateOn(local_date(2024, 6, 1)));
    EXPECT_FALSE(options.IsTodayOn(0, 1717243200));  // 2024-06-01 12:00 UTC

    ActiveFullOptions weekly;
    // The weekly default is Saturday and, unlike the constructor's default, it is enabled.
    weekly.SetDefaultWeekly();
    EXPECT_TRUE(weekly.IsEnabled());
    EXPECT_EQ(weekly.ToLogString(true), "Every Sat");
    EXPECT_TRUE(weekly.IsDateOn(local_date(2024, 6, 1)));
    // Today depends on the local zone, so it is fixed before the enabled options are asked. The
    // disabled check above needs no zone, because its answer is false in any.
    test_support::scoped_time_zone_t zone("UTC");
    EXPECT_TRUE(weekly.IsTodayOn(0, 1717243200));
    // The first argument is a shift in minutes: 1440 is one day, which moves the instant off
    // Saturday, June 1.
    EXPECT_FALSE(weekly.IsTodayOn(1440, 1717243200));

    ActiveFullOptions monthly(false, boost::none);
    // Weekday 3 is Wednesday.
    monthly.SetMonthly(EWeekDayNumber::Second, 3, MonthMask(true));
    EXPECT_TRUE(monthly.IsEnabled());
    EXPECT_EQ(monthly.ToLogString(false), "Second Wednesday of every month");
    // Day 4 is valid; the mask without a month is refused, and the day appears in the context
    // lines of both the calendar and the options.
    EXPECT_EQ(failure_texts([&] { monthly.SetMonthlyOnDay(DayOfMonth(4), MonthMask(false)); }),
              (std::vector<std::string>{"No one month is chosen.",
                                        "ScheduleCalendar: Failed to set monthly schedule on day [4].",
                                        "ActiveFullOptions: Failed set monthly schedule on day [4]."}));
    EXPECT_EQ(failure_texts([&] { monthly.SetDayOfMonth(0); }).back(),
              "ActiveFullOptions: Failed set day [0] of month.");
    // Reset restores the flag as well as the calendar, so the options that the setter had enabled
    // are disabled again.
    monthly.Reset();
    EXPECT_EQ(monthly, options);
}

TEST(ActiveFullOptions, XmlFormAndStartOptionsMadeFromIt) {
    ActiveFullOptions options;
    options.SetWeekly(WeekMask::FromString("Sun", ','));
    const std::string xml = element_xml("Job", [&](const xmlpp::CXmlNode& job) { options.SaveToXml(job); });
    // The search starts at 5, the length of the opening Job tag, and so ends at the tag that
    // follows it.
    EXPECT_EQ(
        xml.substr(0, xml.find('>', 5) + 1),
        "<Job><ActiveFullOptions Version=\"1\" IsEnabled=\"true\" WeekDayNumber=\"Every\" DayOfMonth=\"0\" "
        "Type=\"0\">");
    // A calendar without a time writes no Time element, and the next check shows that reading
    // accepts its absence.
    EXPECT_EQ(xml.find("<Time"), std::string::npos);
    EXPECT_EQ(ActiveFullOptions::LoadFromXml(root_of(xml)), options);
    EXPECT_EQ(ActiveFullOptions::LoadFromXml(root_of("<Job />")), ActiveFullOptions());
    // Version 1 is the one written. The element has no other attributes, so the version is checked
    // before they are read.
    EXPECT_EQ(failure_texts([] {
                  ActiveFullOptions::LoadFromXml(root_of("<Job><ActiveFullOptions Version=\"2\" /></Job>"));
              }),
              (std::vector<std::string>{"Unknown version: [2].",
                                        "ActiveFullOptions: Failed to deserialize from Xml."}));

    // The start options take the flag and the calendar from the full options and add the time that
    // those lack.
    const CStartJobScheduleOptions start(options, ScheduleTime(1, 0));
    EXPECT_TRUE(start.IsEnabled());
    EXPECT_TRUE(start.IsWeekly());
    EXPECT_EQ(start.GetTime(), ScheduleTime(1, 0));

    CScheduleCalendar periodical;
    periodical.SetPeriodical(ScheduleTime(6, 0));
    // The given time replaces the 6 hours that the calendar had.
    const CStartJobScheduleOptions fromPeriodical(ActiveFullOptions(false, periodical), ScheduleTime(0, 0));
    EXPECT_TRUE(fromPeriodical.IsDisabled());
    EXPECT_EQ(fromPeriodical.GetTime(), ScheduleTime(24, 0));  // a period: zero is a day
    // The weekly calendar takes the time as a time of day, so the 24:00 that is valid as a period
    // is refused here.
    EXPECT_EQ(failure_texts([&] { CStartJobScheduleOptions(options, ScheduleTime(24, 0)); }).back(),
              "Failed to set time");
}
