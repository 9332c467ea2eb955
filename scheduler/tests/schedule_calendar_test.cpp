/*
 * Exercises the schedule calendar through its public interface: building each kind, refusing bad
 * arguments, matching dates, wording, XML, merging and finding the previous scheduled date. The
 * builders below start from a default calendar and apply one setter, so expected values in the
 * tests come from the same setters that are under test. Failures are compared as lists of texts
 * with the innermost cause first and the outer context after it, so a change of wording or nesting
 * shows up here. Week days count from 0 for Sunday and months from 0 for January, while days of
 * the month start at 1 and 32 means the last day.
 */
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/streams/xml_values.h"
#include "CommonLib/text/tests/time_test_support.h"
#include "scheduler/schedule_calendar.h"
#include "scheduler/tests/schedule_test_support.h"

using schcalendarlib::model::CDate;
using schcalendarlib::model::structs::CScheduleCalendar;
using test_support::element_xml;
using test_support::failure_outline;
using test_support::failure_texts;
using test_support::first_line;
using test_support::local_date;
using test_support::month_mask_of;
using test_support::root_of;
using test_support::scoped_time_zone_t;
using test_support::week_mask_of;

namespace {

// Compared as exact text, so attribute order and spacing matter: the element runs from Monday to
// Sunday although index 0 in a week mask is Sunday. The same string also serves as input to the
// XML reading tests.
const char kAllDays[] =
    "<WeekMask Monday=\"true\" Tuesday=\"true\" Wednesday=\"true\" Thursday=\"true\" Friday=\"true\" "
    "Saturday=\"true\" Sunday=\"true\" />";
const char kAllMonths[] =
    "<MonthMask January=\"true\" February=\"true\" March=\"true\" April=\"true\" May=\"true\" June=\"true\" "
    "July=\"true\" August=\"true\" September=\"true\" October=\"true\" November=\"true\" December=\"true\" "
    "/>";

// An empty day list is accepted here; such a calendar fails only later, for example when a
// previous date is asked for.
CScheduleCalendar weekly(std::initializer_list<size_t> days, const CScheduleCalendar::optional_time_t& time) {
    CScheduleCalendar calendar;
    calendar.SetWeekly(time, week_mask_of(days));
    return calendar;
}

// The setter accepts an empty month mask, unlike the day-of-month form below, and the calendar
// then names no months in its text.
CScheduleCalendar monthly(EWeekDayNumber::type number, size_t weekDay, const MonthMask& months,
                          const CScheduleCalendar::optional_time_t& time = boost::none) {
    CScheduleCalendar calendar;
    calendar.SetMonthly(time, number, weekDay, months);
    return calendar;
}

// Day 32 is a valid argument and follows the length of the month. An unset day or an empty month
// mask makes the setter throw.
CScheduleCalendar monthly_on_day(uint64_t day, const MonthMask& months,
                                 const CScheduleCalendar::optional_time_t& time = boost::none) {
    CScheduleCalendar calendar;
    calendar.SetMonthlyOnDay(time, DayOfMonth(day), months);
    return calendar;
}

// Hours and minutes are the length of the interval, not a time of day, so (2, 0) reads as every 2
// hours.
CScheduleCalendar periodical(uint8_t hours, uint8_t minutes) {
    CScheduleCalendar calendar;
    calendar.SetPeriodical(ScheduleTime(hours, minutes));
    return calendar;
}

CScheduleCalendar continuous() {
    CScheduleCalendar calendar;
    calendar.SetContinuous();
    return calendar;
}

// SaveToXml writes attributes and children onto the node it receives and adds no element of its
// own, so the "Schedule" element has to come from here.
std::string calendar_xml(const CScheduleCalendar& calendar) {
    return element_xml("Schedule", [&](const xmlpp::CXmlNode& s) { calendar.SaveToXml(s); });
}

}  // namespace

TEST(ScheduleCalendar, DefaultIsMonthlyOnTheFirstMondayWithoutTime) {
    const CScheduleCalendar calendar;
    EXPECT_TRUE(calendar.IsMonthly());
    EXPECT_TRUE(calendar.HasCalendarDays());
    EXPECT_FALSE(calendar.HasTime());
    EXPECT_EQ(calendar.GetWeekDayNumber(), EWeekDayNumber::First);
    // The week day of a monthly calendar is kept as a week mask with a single day on, here Monday.
    EXPECT_EQ(calendar.GetWeekMask(), week_mask_of({1}));
    EXPECT_TRUE(calendar.GetMonthMask().IsAllOn());
    EXPECT_FALSE(calendar.GetDayOfMonth().IsSet());
    EXPECT_EQ(calendar.ToString(false), "First Monday of every month");
    // Reading a time that is not set throws instead of giving 00:00, so callers have to ask
    // HasTime first.
    EXPECT_THROW(calendar.GetTime(), boost::bad_optional_access);
}

TEST(ScheduleCalendar, DefaultTaskScheduleWritesItsFieldsOnTheGivenElement) {
    // Both masks go in empty, yet the XML below has every day and month on: the periodical kind
    // replaces the masks it is given.
    const CScheduleCalendar calendar(CScheduleCalendar::kPeriodically, ScheduleTime(2, 0), WeekMask(false),
                                     MonthMask(false), EWeekDayNumber::Every, DayOfMonth());
    EXPECT_TRUE(calendar.IsPeriodically());
    EXPECT_EQ(calendar.ToString(false), "Every 2 hours (periodical)");
    const std::string xml = calendar_xml(calendar);
    // Comparing the whole string fixes the order of attributes and children, with the masks before
    // the time.
    EXPECT_EQ(xml, std::string("<Schedule WeekDayNumber=\"Every\" DayOfMonth=\"0\" Type=\"2\">") + kAllDays +
                       kAllMonths + "<Time Hours=\"2\" Minutes=\"0\" /></Schedule>");
    EXPECT_EQ(CScheduleCalendar::LoadFromXml(root_of(xml)), calendar);

    // Attributes the caller set come first; a calendar without a time writes no "Time".
    const std::string weeklyXml = element_xml("Schedule", [](const xmlpp::CXmlNode& s) {
        // Version has to be set before SaveToXml to stand first, and saving must leave it in
        // place.
        xmlpp::SetAttributeValue(s, "Version", "3");
        weekly({0}, boost::none).SaveToXml(s);
    });
    // Cutting at the first '>' leaves just the opening tag, so the masks that follow play no part
    // in this comparison.
    EXPECT_EQ(weeklyXml.substr(0, weeklyXml.find('>') + 1),
              "<Schedule Version=\"3\" WeekDayNumber=\"Every\" DayOfMonth=\"0\" Type=\"0\">");
    EXPECT_EQ(weeklyXml.find("<Time"), std::string::npos);
    EXPECT_FALSE(CScheduleCalendar::LoadFromXml(root_of(weeklyXml)).HasTime());
}

TEST(ScheduleCalendar, FullConstructorBuildsEachKindOrRefusesTheArguments) {
    // Type 0 is weekly. The number, the day of month and the empty month mask are all dropped, so
    // the result equals a plain weekly calendar.
    EXPECT_EQ(CScheduleCalendar(0, ScheduleTime(1, 0), week_mask_of({2}), MonthMask(false),
                                EWeekDayNumber::Last, DayOfMonth(5)),
              weekly({2}, ScheduleTime(1, 0)));
    // Type 1 has two forms, chosen by the day of month. With the day unset, the one day in the
    // week mask and the number pick the date.
    EXPECT_EQ(CScheduleCalendar(1, boost::none, week_mask_of({1}), month_mask_of({3}), EWeekDayNumber::Last,
                                DayOfMonth()),
              monthly(EWeekDayNumber::Last, 1, month_mask_of({3})));
    // With day 15 set, the week mask and the number are ignored, which is why two week days cause
    // no failure here.
    EXPECT_EQ(CScheduleCalendar(1, boost::none, week_mask_of({1, 5}), month_mask_of({0}),
                                EWeekDayNumber::Last, DayOfMonth(15)),
              monthly_on_day(15, month_mask_of({0})));
    // Type 3 is continuous and takes nothing from the time or day passed with it.
    EXPECT_EQ(CScheduleCalendar(3, ScheduleTime(1, 0), WeekMask(false), MonthMask(false),
                                EWeekDayNumber::First, DayOfMonth(3)),
              continuous());

    // With the day unset, type 1 needs exactly one week day, so a mask of two and a mask of none
    // are both refused. Type 4294967295 shows as -1 because the message prints the same 32 bits as
    // a signed number.
    struct Case {
        uint32_t type;
        WeekMask days;
        CScheduleCalendar::optional_time_t time;
        const char* error;
    } const cases[] = {
        {1, week_mask_of({1, 5}), ScheduleTime(1, 0), "Wrong number of week days [2] for monthly schedule"},
        {1, WeekMask(false), ScheduleTime(1, 0), "Wrong number of week days [0] for monthly schedule"},
        {5, WeekMask(true), ScheduleTime(1, 0), "Unexpected type of schedule: [5]"},
        {4294967295u, WeekMask(true), ScheduleTime(1, 0), "Unexpected type of schedule: [-1]"},
        {2, WeekMask(true), boost::none, "Time for periodical schedule is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(
            failure_texts([&] {
                // The object is built only for the exception it throws. The constructor adds its
                // own line after the cause in each case.
                CScheduleCalendar(c.type, c.time, c.days, MonthMask(true), EWeekDayNumber::First,
                                  DayOfMonth());
            }),
            (std::vector<std::string>{c.error, "Failed to create schedule calendar via god constructor"}));
    }
}

TEST(ScheduleCalendar, FailingSetterLeavesTheCalendarAsItWas) {
    CScheduleCalendar calendar = periodical(0, 0);
    // A period of 00:00 is stored as 24:00. That value is legal only as a period; the weekly
    // setter below refuses it as a time of day.
    EXPECT_EQ(calendar.GetTime(), ScheduleTime(24, 0));

    calendar = weekly({1, 5}, ScheduleTime(10, 30));
    const CScheduleCalendar before = calendar;
    // 24 hours is the longest period, so 25 fails. The flag in the text is true although the
    // calendar is weekly at this point: the time is checked against the kind being set, not the
    // current one.
    EXPECT_EQ(
        failure_texts([&] { calendar.SetPeriodical(ScheduleTime(25, 0)); }),
        (std::vector<std::string>{
            "Wrong hours of period.", "Failed to validate time [25:00] (schedule is periodically? [true]).",
            "Failed to set time", "ScheduleCalendar: Failed to set periodical schedule."}));
    EXPECT_EQ(calendar, before);
    // A time of day ends at 23:59, so the 24:00 that a period may hold is refused for a weekly
    // calendar.
    EXPECT_EQ(
        failure_texts([&] { calendar.SetWeekly(ScheduleTime(24, 0), WeekMask(true)); }),
        (std::vector<std::string>{"Wrong hours of time.",
                                  "Failed to validate time [24:00] (schedule is periodically? [false]).",
                                  "Failed to set time", "ScheduleCalendar: Failed to set weekly schedule."}));
    // The default monthly setter goes through the monthly setter, so the failure carries a line
    // from both.
    EXPECT_EQ(failure_texts([&] { calendar.SetDefaultMonthly(ScheduleTime(9, 60)); }),
              (std::vector<std::string>{
                  "Wrong minutes.", "Failed to validate time [09:60] (schedule is periodically? [false]).",
                  "Failed to set time", "ScheduleCalendar: Failed to set monthly schedule.",
                  "ScheduleCalendar: Failed to set default monthly."}));
    // This setter keeps the kind and checks the time against it. The calendar is still weekly, so
    // 24:00 is refused as a time of day; the same text appears twice because two nested levels
    // report it.
    EXPECT_EQ(
        failure_texts([&] { calendar.SetTimeForType(ScheduleTime(24, 0)); }),
        (std::vector<std::string>{"Wrong hours of time.",
                                  "Failed to validate time [24:00] (schedule is periodically? [false]).",
                                  "Failed to set time", "Failed to set time"}));
    // A week day beyond Saturday fails after the time was taken, and still changes nothing.
    EXPECT_EQ(failure_texts([&] {
                  // Week days run from 0 to 6, so 7 is the first index out of range. The time
                  // 01:00 is valid, so the failure can come only from the day.
                  calendar.SetMonthly(ScheduleTime(1, 0), EWeekDayNumber::First, 7, MonthMask(true));
              }).back(),
              "ScheduleCalendar: Failed to set monthly schedule.");
    EXPECT_EQ(calendar, before);

    // A monthly calendar by week day needs a real number such as First or Last; Every is refused
    // because it would describe a weekly calendar.
    EXPECT_EQ(
        failure_texts([&] { calendar.SetMonthly(boost::none, EWeekDayNumber::Every, 1, MonthMask(true)); }),
        (std::vector<std::string>{
            "Schedule on every day of week is forbidden in monthly schedule - it is weekly schedule.",
            "ScheduleCalendar: Failed to set monthly schedule."}));
    EXPECT_EQ(failure_texts([&] { calendar.SetMonthlyOnDay(boost::none, DayOfMonth(), MonthMask(true)); }),
              (std::vector<std::string>{"Day of month is not set.",
                                        "ScheduleCalendar: Failed to set monthly schedule on day [0]."}));
    // Day 32 is fine in itself; the empty month mask is what fails. The number of the day still
    // appears in the outer line.
    EXPECT_EQ(failure_texts([&] { calendar.SetMonthlyOnDay(boost::none, DayOfMonth(32), MonthMask(false)); }),
              (std::vector<std::string>{"No one month is chosen.",
                                        "ScheduleCalendar: Failed to set monthly schedule on day [32]."}));
    // The calendar is weekly here, and only a monthly one has a week day number to change.
    EXPECT_EQ(failure_texts([&] { calendar.SetWeekDayNumber(EWeekDayNumber::Second); }),
              (std::vector<std::string>{"Week day number may be changed only for month schedule",
                                        "Failed to set week day number"}));
    // One comparison covers the four failures above: the calendar must still be Monday and Friday
    // at 10:30.
    EXPECT_EQ(calendar, before);

    calendar.SetDefaultWeekly(boost::none);
    EXPECT_EQ(calendar, weekly({6}, boost::none));
    EXPECT_EQ(calendar.ToString(false), "Every Saturday");
}

TEST(ScheduleCalendar, WeekDayNumberOfAMonthlyCalendarOnADay) {
    CScheduleCalendar calendar = monthly_on_day(15, MonthMask(true));
    // Every means that no week day number applies, so day 15 stays. Setting Second next makes the
    // week day pick the date, and the day of month is cleared, since a monthly calendar uses one
    // or the other.
    calendar.SetWeekDayNumber(EWeekDayNumber::Every);
    EXPECT_EQ(calendar.GetDayOfMonth().Get(), 15u);
    calendar.SetWeekDayNumber(EWeekDayNumber::Second);
    EXPECT_FALSE(calendar.GetDayOfMonth().IsSet());

    // Numbers are stored untested; what reads them refuses an invalid one.
    for (const int32_t bad : {0, 7}) {
        SCOPED_TRACE(bad);
        // The cast gets past SetMonthly, which refuses Every but not values outside the
        // enumeration. The errors therefore come from the later calls.
        const CScheduleCalendar invalid =
            monthly(static_cast<EWeekDayNumber::type>(bad), 1, MonthMask(true), ScheduleTime(3, 0));
        const std::string name =
            "Unable to convert EWeekDayNumber::type [" + std::to_string(bad) + "] to string.";
        // June 3, 2024 is a Monday, so the week day and the month both match and only the number
        // is left to decide the answer.
        EXPECT_EQ(
            failure_texts([&] { invalid.IsDateOn(local_date(2024, 6, 3, 8, 15)); }),
            (std::vector<std::string>{"Bad week day number [" + std::to_string(bad) + "].",
                                      "ScheduleCalendar: Failed to check that date [2024-06-03 08:15:00] is "
                                      "on."}));
        EXPECT_EQ(failure_texts([&] { calendar_xml(invalid); }),
                  (std::vector<std::string>{name, "ScheduleCalendar: Failed to serialize to Xml."}));
        // ToString needs the name of the number just as SaveToXml does, so both start with the
        // same text.
        EXPECT_EQ(first_line([&] { invalid.ToString(false); }), name);
    }
}

TEST(ScheduleCalendar, DateIsOnByDayOfWeekNumberDayOfMonthAndMonth) {
    CScheduleCalendar weeklyAnyMonth = weekly({1}, ScheduleTime(9, 0));
    // The accessor gives access to the stored mask, so the months can be emptied after the setter
    // has run. A weekly calendar must not look at them when it checks a date.
    weeklyAnyMonth.GetMonthMask().SetAll(false);
    // The Mondays of June 2024 are 3, 10, 17 and 24, so the 24th is both the fourth and the last.
    // Day 32 matches February 28 in 2023, but in the leap year 2024 it matches the 29th and not
    // the 28th. Periodical and continuous calendars have no day rule to fail, so an ordinary
    // Tuesday is on for both.
    struct Case {
        const char* name;
        CScheduleCalendar calendar;
        // The time of day has no part in the match: 23:59 on February 29 is still on.
        CDate date;
        bool on;
    } const cases[] = {
        {"last Monday", monthly(EWeekDayNumber::Last, 1, MonthMask(true)), local_date(2024, 6, 24), true},
        {"last Monday", monthly(EWeekDayNumber::Last, 1, MonthMask(true)), local_date(2024, 6, 17), false},
        {"first Monday", monthly(EWeekDayNumber::First, 1, MonthMask(true)), local_date(2024, 6, 3), true},
        {"first Monday", monthly(EWeekDayNumber::First, 1, MonthMask(true)), local_date(2024, 6, 10), false},
        {"fourth Monday", monthly(EWeekDayNumber::Fourth, 1, MonthMask(true)), local_date(2024, 6, 24), true},
        {"first Monday of July", monthly(EWeekDayNumber::First, 1, month_mask_of({6})),
         local_date(2024, 6, 3), false},
        {"first Tuesday", monthly(EWeekDayNumber::First, 2, MonthMask(true)), local_date(2024, 6, 3), false},
        {"last day of February", monthly_on_day(32, month_mask_of({1})), local_date(2023, 2, 28), true},
        {"last day of February", monthly_on_day(32, month_mask_of({1})), local_date(2024, 2, 29, 23, 59),
         true},
        {"last day of February", monthly_on_day(32, month_mask_of({1})), local_date(2024, 2, 28), false},
        {"day 15", monthly_on_day(15, MonthMask(true)), local_date(2024, 6, 15), true},
        {"day 15", monthly_on_day(15, MonthMask(true)), local_date(2024, 6, 16), false},
        {"weekly Monday, no months", weeklyAnyMonth, local_date(2024, 6, 10), true},
        {"weekly Monday, no months", weeklyAnyMonth, local_date(2024, 6, 11), false},
        {"periodical", periodical(2, 0), local_date(2024, 6, 11), true},
        {"continuous", continuous(), local_date(2024, 6, 11), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on " + test_support::date_text(c.date));
        EXPECT_EQ(c.calendar.IsDateOn(c.date), c.on);
    }
}

TEST(ScheduleCalendar, TodayIsTheLocalDateOfNowShiftedByMinutes) {
    const time_t tuesdayLateUtc = 1709681400;  // 2024-03-05 23:30:00 UTC, a Tuesday
    const CScheduleCalendar tuesdays = weekly({2}, ScheduleTime(1, 0));
    {
        // The inner scope ends the life of this object before the second zone is set, so the two
        // never overlap.
        scoped_time_zone_t zone("UTC");
        EXPECT_TRUE(tuesdays.IsTodayOn(0, tuesdayLateUtc));
        // Adding 60 minutes to 23:30 gives 00:30 on Wednesday, so the shift is applied before the
        // week day is taken.
        EXPECT_FALSE(tuesdays.IsTodayOn(60, tuesdayLateUtc));
        // One day later it is Wednesday 23:30, and 1440 minutes back is Tuesday 23:30 again. The
        // shift is in minutes while the clock value is in seconds.
        EXPECT_TRUE(tuesdays.IsTodayOn(-1440, tuesdayLateUtc + 86400));
    }
    // In POSIX zone strings the sign is reversed, so "EET-2" lies two hours east of UTC. Local
    // time is then 01:30 on Wednesday, and a shift of -120 minutes brings it back to Tuesday
    // 23:30.
    scoped_time_zone_t zone("EET-2");
    EXPECT_FALSE(tuesdays.IsTodayOn(0, tuesdayLateUtc));
    EXPECT_TRUE(tuesdays.IsTodayOn(-120, tuesdayLateUtc));
}

// The wording drops what adds nothing: seven days become "Every day", twelve months "every month",
// and an empty month mask names no months. Zero hours or zero minutes are left out, so 03:00 reads
// "3 hours" and 00:30 reads "30 minutes", and a single minute is written in the singular.
TEST(ScheduleCalendar, DescribesItselfInWords) {
    struct Case {
        CScheduleCalendar calendar;
        // Shortens the names of both days and months, as in "Sun, Wed" and "Feb, Dec".
        bool shortNames;
        const char* text;
    } const cases[] = {
        {weekly({1, 5}, ScheduleTime(10, 30)), false, "Every Monday, Friday at 10 hours 30 minutes"},
        {weekly({0, 1, 2, 3, 4, 5, 6}, boost::none), false, "Every day"},
        {monthly(EWeekDayNumber::First, 1, MonthMask(true), ScheduleTime(3, 0)), false,
         "First Monday of every month at 3 hours"},
        {monthly_on_day(15, month_mask_of({0, 6})), false, "Every 15 day of months January, July"},
        {periodical(2, 0), false, "Every 2 hours (periodical)"},
        {weekly({0, 3}, ScheduleTime(0, 30)), true, "Every Sun, Wed at 30 minutes"},
        {monthly_on_day(32, MonthMask(true)), false, "Every last day of every month"},
        {monthly(EWeekDayNumber::Last, 5, MonthMask(false)), false, "Last Friday"},
        {monthly_on_day(1, month_mask_of({1, 11}), ScheduleTime(23, 1)), true,
         "Every 1 day of months Feb, Dec at 23 hours 1 minute"},
        {continuous(), false, "Continuously"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.calendar.ToString(c.shortNames), c.text);
    }
}

TEST(ScheduleCalendar, XmlFormReadsBackEachShape) {
    const CScheduleCalendar shapes[] = {
        weekly({1, 5}, ScheduleTime(10, 30)),
        weekly({6}, boost::none),
        monthly(EWeekDayNumber::Third, 4, month_mask_of({2, 8}), ScheduleTime(0, 0)),
        monthly_on_day(32, month_mask_of({1})),
        periodical(0, 45),
        continuous(),
    };
    for (const CScheduleCalendar& calendar : shapes) {
        SCOPED_TRACE(calendar.ToString(false));
        const CScheduleCalendar back = CScheduleCalendar::LoadFromXml(root_of(calendar_xml(calendar)));
        EXPECT_EQ(back, calendar);
        // Presence is checked on its own: one shape runs at 00:00 and another has no time, and
        // reading must keep the two apart.
        EXPECT_EQ(back.HasTime(), calendar.HasTime());
    }
}

TEST(ScheduleCalendar, XmlWithoutTypeDeducesItAndReadsFieldsAsTheyAre) {
    // Both masks are fully on in each case, so the deduced type can come only from the attributes
    // and the time element.
    const std::string masks = std::string(kAllDays) + kAllMonths;
    // Without a Type, a number other than Every or a day such as 15 gives monthly, 1. With Every
    // and day 0, the Type on the Time element decides, and its numbers differ from the calendar's
    // own: 1 there gives periodical, 2, and 2 there gives weekly, 0.
    struct Case {
        // Number names are read without regard to case, as "first" and "EVERY" show.
        const char* attributes;
        const char* time;
        uint32_t type;
    } const cases[] = {
        {"WeekDayNumber=\"Every\" DayOfMonth=\"0\"", "<Time Hours=\"2\" Minutes=\"0\" Type=\"1\" />", 2},
        {"WeekDayNumber=\"Every\" DayOfMonth=\"15\"", "<Time Hours=\"2\" Minutes=\"0\" />", 1},
        {"WeekDayNumber=\"first\" DayOfMonth=\"0\"", "", 1},
        {"WeekDayNumber=\"EVERY\" DayOfMonth=\"0\"", "<Time Hours=\"2\" Minutes=\"0\" Type=\"2\" />", 0},
        {"WeekDayNumber=\"Every\" DayOfMonth=\"0\" Type=\"7\"", "<Time Hours=\"30\" Minutes=\"70\" />", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const CScheduleCalendar calendar = CScheduleCalendar::LoadFromXml(
            root_of(std::string("<Schedule ") + c.attributes + ">" + masks + c.time + "</Schedule>"));
        // An explicit Type wins over deduction and is kept as read, even 7, while the full
        // constructor refuses a type such as 5.
        EXPECT_EQ(calendar.GetType(), c.type);
    }
    // Stored without validation.
    EXPECT_EQ(CScheduleCalendar::LoadFromXml(
                  root_of("<Schedule WeekDayNumber=\"Every\" DayOfMonth=\"0\" Type=\"0\">" + masks +
                          "<Time Hours=\"30\" Minutes=\"70\" /></Schedule>"))
                  .GetTime(),
              ScheduleTime(30, 70));

    // The week day number has no default, so its absence fails the read even when the day of month
    // is there.
    EXPECT_EQ(
        failure_texts([&] {
            CScheduleCalendar::LoadFromXml(root_of("<Schedule DayOfMonth=\"0\">" + masks + "</Schedule>"));
        }),
        (std::vector<std::string>{"Attribute value is not specified. Attribute: [WeekDayNumber].",
                                  "ScheduleCalendar: Failed to deserialize from Xml."}));
    // The mask has a reader of its own that adds a line, so a missing WeekMask gives three lines:
    // the cause, the mask and the calendar.
    EXPECT_EQ(failure_texts([] {
                  CScheduleCalendar::LoadFromXml(
                      root_of(std::string("<Schedule WeekDayNumber=\"Every\" DayOfMonth=\"0\">") +
                              kAllMonths + "</Schedule>"));
              }),
              (std::vector<std::string>{"No XML node with name [WeekMask] found inside node [Schedule].",
                                        "WeekMask: Failed to deserialize from Xml.",
                                        "ScheduleCalendar: Failed to deserialize from Xml."}));
    // A type that does not fit 32 bits is refused, not cut.
    for (const char* type : {"-1", "4294967298"}) {
        // 4294967298 is 2 to the power 32 plus 2, so cutting it to 32 bits would leave 2 and
        // quietly turn the element into a periodical calendar.
        SCOPED_TRACE(type);
        EXPECT_EQ(failure_outline(
                      [&] {
                          CScheduleCalendar::LoadFromXml(root_of(
                              std::string("<Schedule WeekDayNumber=\"Every\" DayOfMonth=\"0\" Type=\"") +
                              type + "\">" + masks + "</Schedule>"));
                      },
                      1),
                  (std::vector<std::string>{
                      std::string("Unable to cast value from [l] to [j]. Value: [") + type + "]",
                      "ScheduleCalendar: Failed to deserialize from Xml."}));
    }
}

TEST(ScheduleCalendar, XorMergesDaysOrMonthsOfCalendarsOfOneKind) {
    // Weekly calendars join their days: {1} with {5} gives {1, 5}. Monthly ones join their months
    // if the numbers agree, and the target keeps its own week day even when the other's differs. A
    // weekly calendar with all seven days absorbs a monthly or periodical one, whichever side it
    // is on in these cases.
    struct Case {
        const char* name;
        CScheduleCalendar into;
        CScheduleCalendar other;
        // False means that the two calendars cannot be merged, and the target must then stay
        // exactly as it was.
        bool merged;
        // The time comes from the target: 01:00 merged with 02:00 stays 01:00, and a monthly
        // target that turns into every day keeps its 04:00.
        CScheduleCalendar result;
    } const cases[] = {
        {"weekly days", weekly({1}, ScheduleTime(1, 0)), weekly({5}, ScheduleTime(2, 0)), true,
         weekly({1, 5}, ScheduleTime(1, 0))},
        {"monthly months", monthly(EWeekDayNumber::First, 1, month_mask_of({0})),
         monthly(EWeekDayNumber::First, 1, month_mask_of({6})), true,
         monthly(EWeekDayNumber::First, 1, month_mask_of({0, 6}))},
        {"monthly, other week day", monthly(EWeekDayNumber::First, 1, month_mask_of({0})),
         monthly(EWeekDayNumber::First, 5, month_mask_of({6})), true,
         monthly(EWeekDayNumber::First, 1, month_mask_of({0, 6}))},
        {"monthly, other number", monthly(EWeekDayNumber::First, 1, month_mask_of({0})),
         monthly(EWeekDayNumber::Last, 1, month_mask_of({6})), false,
         monthly(EWeekDayNumber::First, 1, month_mask_of({0}))},
        {"into periodical", periodical(2, 0), weekly({1}, boost::none), false, periodical(2, 0)},
        {"periodical into periodical", periodical(2, 0), periodical(3, 0), false, periodical(2, 0)},
        {"monthly with weekly every day",
         monthly(EWeekDayNumber::First, 1, month_mask_of({0}), ScheduleTime(4, 0)),
         weekly({0, 1, 2, 3, 4, 5, 6}, ScheduleTime(5, 0)), true,
         weekly({0, 1, 2, 3, 4, 5, 6}, ScheduleTime(4, 0))},
        {"weekly every day with periodical", weekly({0, 1, 2, 3, 4, 5, 6}, ScheduleTime(4, 0)),
         periodical(1, 0), true, weekly({0, 1, 2, 3, 4, 5, 6}, ScheduleTime(4, 0))},
        {"weekly with monthly", weekly({1}, boost::none),
         monthly(EWeekDayNumber::First, 2, month_mask_of({0})), false, weekly({1}, boost::none)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Xor changes the object it is called on, and the table is const, so each case works on a
        // copy.
        CScheduleCalendar calendar = c.into;
        EXPECT_EQ(calendar.Xor(c.other), c.merged);
        EXPECT_EQ(calendar, c.result);
    }
}

TEST(ScheduleCalendar, PreviousScheduleDateLiesAtOrBeforeTheDate) {
    struct Case {
        const char* name;
        CScheduleCalendar calendar;
        CDate date;
        // The result is a date at midnight, without the schedule's time. From Sunday June 16 the
        // search goes back six days to Monday the 10th; from June 2 the first Monday of June is
        // still ahead, so May 6 is found. July 2024 has not come by June 20, so the last Friday of
        // July falls in 2023.
        const char* previous;
    } const cases[] = {
        {"weekly Monday, same day", weekly({1}, ScheduleTime(9, 0)), local_date(2024, 6, 10, 14, 0),
         "2024-06-10 00:00:00"},
        {"weekly Monday, from Sunday", weekly({1}, ScheduleTime(9, 0)), local_date(2024, 6, 16, 14, 0),
         "2024-06-10 00:00:00"},
        {"weekly Monday, from the next Monday", weekly({1}, boost::none), local_date(2024, 6, 17),
         "2024-06-17 00:00:00"},
        {"February 31 never comes", monthly_on_day(31, month_mask_of({1})), local_date(2024, 3, 15, 10, 0),
         "2023-02-28 00:00:00"},
        {"last day of February", monthly_on_day(32, month_mask_of({1})), local_date(2024, 3, 15),
         "2024-02-29 00:00:00"},
        {"first Monday", monthly(EWeekDayNumber::First, 1, MonthMask(true)), local_date(2024, 6, 20),
         "2024-06-03 00:00:00"},
        {"first Monday, from before it", monthly(EWeekDayNumber::First, 1, MonthMask(true)),
         local_date(2024, 6, 2), "2024-05-06 00:00:00"},
        {"last Friday of July", monthly(EWeekDayNumber::Last, 5, month_mask_of({6})), local_date(2024, 6, 20),
         "2023-07-28 00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test_support::date_text(c.calendar.GetPrevScheduleDateFromDate(c.date)), c.previous);
    }

    const CDate june10 = local_date(2024, 6, 10, 14, 0);
    // This text prints the date as month/day/year and without its time, unlike the text of
    // IsDateOn.
    const std::string trace =
        "CScheduleCalendar: Failed to calculate previous schedule date from date [06/10/2024].";
    // Periodical and continuous calendars have no calendar days to go back to, so both are refused
    // by type number.
    EXPECT_EQ(failure_texts([&] { periodical(2, 0).GetPrevScheduleDateFromDate(june10); }),
              (std::vector<std::string>{"Unsupported schedule type [2]", trace}));
    EXPECT_EQ(failure_texts([&] { continuous().GetPrevScheduleDateFromDate(june10); }).front(),
              "Unsupported schedule type [3]");
    EXPECT_EQ(failure_texts([&] { weekly({}, boost::none).GetPrevScheduleDateFromDate(june10); }),
              (std::vector<std::string>{"No days are specified.", trace}));
    CScheduleCalendar noMonths = monthly(EWeekDayNumber::First, 1, MonthMask(true));
    // With no month on there is no date to find, so the call fails instead of returning one.
    noMonths.GetMonthMask().SetAll(false);
    EXPECT_EQ(failure_texts([&] { noMonths.GetPrevScheduleDateFromDate(june10); }),
              (std::vector<std::string>{"No months are specified.", trace}));
}
