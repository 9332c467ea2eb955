/*
 * Checks the scheduler's small value types by building each one, printing or saving it, and
 * reading it back. The masks, the day and the time go through both text and XML; the dates, spans
 * and shifted clock are compared as text and as numbers. Failure checks compare what is thrown
 * line by line: the root cause comes first, then one line of context from each layer it passed.
 * Checks that ask for today or now pass a fixed instant and set the time zone themselves, so the
 * running machine's clock plays no part in them.
 */
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc_with_stack.h"
#include "CommonLib/streams/xml_values.h"
#include "CommonLib/text/tests/time_test_support.h"
#include "scheduler/calendar_clock.h"
#include "scheduler/calendar_date.h"
#include "scheduler/day_of_month.h"
#include "scheduler/month_mask.h"
#include "scheduler/schedule_time.h"
#include "scheduler/tests/schedule_test_support.h"
#include "scheduler/time_span_ex.h"
#include "scheduler/week_day_number.h"
#include "scheduler/week_mask.h"

using schcalendarlib::model::CDate;
using test_support::element_xml;
using test_support::failure_outline;
using test_support::failure_texts;
using test_support::first_line;
using test_support::local_date;
using test_support::root_of;
using test_support::scoped_time_zone_t;
using test_support::week_mask_of;

namespace {

// Both instants lie 30 minutes before midnight UTC, so a zone even half an hour ahead has another
// local date. The second one changes the month as well as the day.
const time_t kTuesdayLateUtc = 1709681400;    // 2024-03-05 23:30:00 UTC, a Tuesday
const time_t kMarchLastLateUtc = 1711927800;  // 2024-03-31 23:30:00 UTC

}  // namespace

TEST(WeekMask, ParsesNamesAndPrintsThemInIndexOrder) {
    // Sunday has index 0, so Monday and Friday come out as 1 and 5.
    const WeekMask days = WeekMask::FromString("Monday,Friday", ',');
    EXPECT_EQ(days.ToIndexVector(), (std::vector<int32_t>{1, 5}));
    // The flag chooses the short names. The overload without a separator joins with a comma and a
    // blank.
    EXPECT_EQ(days.ToString(false), "Monday, Friday");
    EXPECT_EQ(days.ToString(", ", true), "Mon, Fri");
    EXPECT_EQ(days.ToString("|", false), "Monday|Friday");
    // The mask keeps flags and not the order they were set in, so Sunday (0) is printed before
    // Saturday (6) although 6 was given first.
    EXPECT_EQ(week_mask_of({6, 0}).ToString(false), "Sunday, Saturday");
    EXPECT_EQ(week_mask_of({6, 0}).ToStringVector(true), (std::vector<std::string>{"Sun", "Sat"}));

    // Blanks around a name are stripped, other white space is not; repeats are harmless.
    EXPECT_EQ(WeekMask::FromString(" Monday , Mon,Sat", ','), week_mask_of({1, 6}));
    // The tab stays part of the name, so the lookup fails and the message shows the tab inside the
    // brackets.
    EXPECT_EQ(failure_texts([] { WeekMask::FromString("\tMonday", ','); }).front(),
              "Unknown week day: [\tMonday].");
    // Names are matched by exact case: the first part is accepted and the second is not. One bad
    // part fails the whole text, and the four lines climb from the name lookup through the vector
    // form to the string form.
    EXPECT_EQ(
        failure_texts([] { WeekMask::FromString("Monday,monday", ','); }),
        (std::vector<std::string>{"Unknown week day: [monday].", "DayOfWeek: Failed to convert from string.",
                                  "WeekMask: Failed to convert from string vector.",
                                  "WeekMask: Failed to convert from string."}));

    // A text without names is a valid, empty selection and not an error. The mask still carries
    // its seven flags, so later index checks work as usual.
    for (const std::string text : {"", ",,,"}) {
        SCOPED_TRACE(text);
        const WeekMask none = WeekMask::FromString(text, ',');
        EXPECT_TRUE(none.IsNoneOn());
        EXPECT_EQ(none.GetFlags().size(), 7u);
        EXPECT_EQ(none.ToString(false), "");
    }
}

TEST(MonthMask, ParsesShortAndLongNamesAndDropsEmptyParts) {
    // January has index 0, so March is 2 and December is 11.
    MonthMask expected(false);
    expected.Set(0, true);
    expected.Set(2, true);
    // The two commas enclose an empty part, which is skipped instead of being looked up as a month
    // name.
    EXPECT_EQ(MonthMask::FromString("Jan,,Mar", ','), expected);
    EXPECT_EQ(MonthMask::FromString("January, March", ','), expected);
    EXPECT_EQ(expected.ToString(false), "January, March");
    EXPECT_EQ(MonthMask::FromString("", ',').GetFlags().size(), 12u);
    // A name must match one of the two known forms in full. "Sept" is not taken as a prefix of
    // September.
    EXPECT_EQ(failure_texts([] { MonthMask::FromString("Sept", ','); }),
              (std::vector<std::string>{"Unknown month: [Sept].", "Month: Failed to convert from string.",
                                        "MonthMask: Failed to convert from string vector.",
                                        "MonthMask: Failed to convert from string."}));
}

TEST(WeekMask, FlagsKeepTheirCountAndRefuseIndexesBeyondIt) {
    // A vector of the wrong length is fitted, not refused: nine flags are cut to seven, and a
    // single flag is filled up to twelve with months that are off.
    EXPECT_EQ(WeekMask(std::vector<bool>(9, true)).GetFlags(), std::vector<bool>(7, true));
    const MonthMask january(std::vector<bool>{true});
    EXPECT_EQ(january.GetFlags().size(), 12u);
    EXPECT_EQ(january.ToString(true), "Jan");

    WeekMask days(false);
    // Index 7 is the first one past Saturday. Reading it fails with a context line of the mask's
    // own.
    EXPECT_EQ(failure_texts([&] { days.IsOn(7); }).back(), "WeekMask: Failed to check that day is on.");
    // Writing past the end can be caught as std::out_of_range and leaves the mask as it was, which
    // the next check confirms.
    EXPECT_THROW(days.Set(7, true), std::out_of_range);
    EXPECT_TRUE(days.IsNoneOn());
    MonthMask months(false);
    // 11 is the highest valid month index, so this is the accepted side of the same limit.
    months.Set(11, true);
    EXPECT_TRUE(months.IsOn(11));
    EXPECT_EQ(months.ToString(false), "December");

    // The working week has to match exactly: Saturday in addition to the five days already makes
    // it false.
    EXPECT_TRUE(week_mask_of({1, 2, 3, 4, 5}).IsMondayToFriday());
    EXPECT_FALSE(week_mask_of({1, 2, 3, 4, 5, 6}).IsMondayToFriday());
    // IsAll asks whether each flag equals the given value, so a single Sunday is enough to break
    // "all off".
    EXPECT_TRUE(WeekMask(true).IsAll(true));
    EXPECT_FALSE(week_mask_of({0}).IsAll(false));
}

TEST(WeekMask, TodayIsTheLocalDateOfNow) {
    // 23:30 UTC on a Tuesday, the last of March: already Wednesday, April 1 at UTC+02:00.
    const WeekMask tuesday = week_mask_of({2});
    // Index 2 is March.
    MonthMask march(false);
    march.Set(2, true);
    {
        // The inner block ends the first zone object before the second one is made, so the two
        // settings do not overlap.
        scoped_time_zone_t zone("UTC");
        EXPECT_TRUE(tuesday.IsTodayOn(kTuesdayLateUtc));
        EXPECT_TRUE(march.IsTodayOn(kMarchLastLateUtc));
    }
    // In a POSIX zone string the sign counts westward, so EET-2 means two hours ahead of UTC.
    // 23:30 UTC becomes 01:30 on the next day, which turns Tuesday off and Wednesday on.
    scoped_time_zone_t zone("EET-2");
    EXPECT_FALSE(tuesday.IsTodayOn(kTuesdayLateUtc));
    EXPECT_TRUE(week_mask_of({3}).IsTodayOn(kTuesdayLateUtc));
    EXPECT_FALSE(march.IsTodayOn(kMarchLastLateUtc));
}

// The attributes start with Monday although index 0 is Sunday, so the XML order differs from both
// the index order and the printed order. Reading takes more spellings than writing produces: "0"
// and "FALSE" count as off and "yes" as on.
TEST(WeekMask, XmlFormHasOneAttributePerDayMondayFirst) {
    const WeekMask days = week_mask_of({1, 5});
    const std::string xml = element_xml("S", [&](const xmlpp::CXmlNode& s) { days.SaveToXml(s); });
    EXPECT_EQ(xml,
              "<S><WeekMask Monday=\"true\" Tuesday=\"false\" Wednesday=\"false\" Thursday=\"false\" "
              "Friday=\"true\" Saturday=\"false\" Sunday=\"false\" /></S>");
    // Loading gets the parent element and finds the mask element below it, just as saving adds
    // that element to the parent it is given.
    EXPECT_EQ(WeekMask::LoadFromXml(root_of(xml)), days);

    MonthMask months(false);
    months.Set(0, true);
    months.Set(11, true);
    const std::string monthXml = element_xml("S", [&](const xmlpp::CXmlNode& s) { months.SaveToXml(s); });
    EXPECT_EQ(
        monthXml,
        "<S><MonthMask January=\"true\" February=\"false\" March=\"false\" April=\"false\" May=\"false\" "
        "June=\"false\" July=\"false\" August=\"false\" September=\"false\" October=\"false\" "
        "November=\"false\" December=\"true\" /></S>");
    EXPECT_EQ(MonthMask::LoadFromXml(root_of(monthXml)), months);

    // An extra attribute is ignored; a missing one or a missing element cannot be read.
    EXPECT_EQ(WeekMask::LoadFromXml(root_of("<S><WeekMask Monday=\"true\" Tuesday=\"0\" Wednesday=\"FALSE\" "
                                            "Thursday=\"false\" Friday=\"yes\" Saturday=\"false\" "
                                            "Sunday=\"false\" Holiday=\"true\" /></S>")),
              days);
    // A day that is left out is an error and does not default to off. The message names the
    // missing attribute.
    EXPECT_EQ(failure_texts([] {
                  WeekMask::LoadFromXml(
                      root_of("<S><WeekMask Monday=\"true\" Tuesday=\"false\" Wednesday=\"false\" "
                              "Thursday=\"false\" Friday=\"true\" Saturday=\"false\" /></S>"));
              }),
              (std::vector<std::string>{"Attribute value is not specified. Attribute: [Sunday].",
                                        "WeekMask: Failed to deserialize from Xml."}));
    // A missing mask element is an error too, and the message names both the element sought and
    // the parent searched.
    EXPECT_EQ(failure_texts([] { MonthMask::LoadFromXml(root_of("<S />")); }),
              (std::vector<std::string>{"No XML node with name [MonthMask] found inside node [S].",
                                        "MonthMask: Failed to deserialize from Xml."}));
}

TEST(DayOfMonth, AcceptsOneToThirtyTwoWhereThirtyTwoIsTheLastDay) {
    // A fresh value holds 0, which means that no day is chosen. 32 is the marker for the last day,
    // whatever the length of the month.
    DayOfMonth day;
    EXPECT_FALSE(day.IsSet());
    day.Set(32);
    EXPECT_TRUE(day.IsLast());
    // The argument tells whether the caller can deal with the marker. With true it gets 32 back;
    // with false the call fails, so 32 is not mistaken for a real day number.
    EXPECT_EQ(day.GetDay(true), 32u);
    EXPECT_EQ(first_line([&] { day.GetDay(false); }), "The last day of month is not supported.");
    // Accepting the last day does not help a value that was not set: 0 is refused here.
    EXPECT_EQ(first_line([] { DayOfMonth().GetDay(true); }), "Day of month is not set.");
    // 0 and 33 are the nearest values outside the accepted range.
    for (const uint64_t bad : {uint64_t{0}, uint64_t{33}}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(failure_texts([&] { day.Set(bad); }),
                  (std::vector<std::string>{"Day must be in range [1;31].",
                                            "DayOfMonth: Failed set [" + std::to_string(bad) + "]."}));
        // The refused values did not replace the earlier one: 32 is still stored.
        EXPECT_TRUE(day.IsLast());
    }

    struct Case {
        const char* text;
        uint64_t fromString;
        uint64_t fromXml;  // the attribute reads numbers only
    } const cases[] = {{"LAST", 32, 0}, {"last", 32, 0}, {"0", 0, 0},
                       {"15", 15, 15},  {"abc", 0, 0},   {"7th", 7, 7}};
    // Text that is not a number gives an unset day without an error, and "7th" gives 7 from its
    // leading digit. "0" also ends as unset, although Set refuses 0. The word for the last day is
    // known to FromString in any case, but the attribute reads it as 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DayOfMonth::FromString(c.text).Get(), c.fromString);
        EXPECT_EQ(DayOfMonth::LoadFromXml(root_of(std::string("<S DayOfMonth=\"") + c.text + "\" />")).Get(),
                  c.fromXml);
    }
    // A number out of range does fail, unlike plain words, because it passes through the same
    // check as Set. That is why Set's own line appears in the middle of the trace.
    EXPECT_EQ(failure_texts([] { DayOfMonth::FromString("40"); }),
              (std::vector<std::string>{"Day must be in range [1;31].", "DayOfMonth: Failed set [40].",
                                        "DayOfMonth: Failed to deserialize from Xml."}));
    // The marker is written as a number, which matters because the attribute reader does not know
    // the word. An unset day is written as 0 and so reads back as unset.
    EXPECT_EQ(element_xml("S", [](const xmlpp::CXmlNode& s) { DayOfMonth(32).SaveToXml(s); }),
              "<S DayOfMonth=\"32\" />");
    EXPECT_EQ(element_xml("S", [](const xmlpp::CXmlNode& s) { DayOfMonth().SaveToXml(s); }),
              "<S DayOfMonth=\"0\" />");
}

TEST(ScheduleTime, ReadsHoursAndMinutesAndRefusesWhatDoesNotFitEightBits) {
    // Single digits are accepted on input, and the output pads both parts to two digits.
    const ScheduleTime t = ScheduleTime::FromString("7:5");
    EXPECT_EQ(t.ToString(), "07:05");
    EXPECT_EQ(ScheduleTime::FromString("25:99"), ScheduleTime(25, 99));  // left to Validate
    // The text must have exactly two parts; seconds are refused rather than ignored.
    EXPECT_EQ(failure_texts([] { ScheduleTime::FromString("10:30:00"); }),
              (std::vector<std::string>{"Please specify the time in HH:MM format",
                                        "Failed to convert from string."}));
    // The part before the colon is empty, and an empty part is no number. It does not count as
    // hour 0.
    EXPECT_EQ(failure_texts([] { ScheduleTime::FromString(":30"); }),
              (std::vector<std::string>{"Cannot convert string value to unsigned integer. Given string: [].",
                                        "Failed to convert from string."}));
    // Not cut to its low 8 bits (266 would be a valid 10:00).
    EXPECT_EQ(failure_outline([] { ScheduleTime::FromString("266:00"); }, 1),
              (std::vector<std::string>{"Unable to cast value from [m] to [h]. Value: [266]",
                                        "Failed to convert from string."}));
    // 256 is the first value that eight bits cannot hold, and the minutes are guarded in the same
    // way as the hours.
    EXPECT_EQ(failure_outline([] { ScheduleTime::FromString("10:256"); }, 1).front(),
              "Unable to cast value from [m] to [h]. Value: [256]");

    // Building from numbers has the same guard as reading text: 300 minutes are neither cut nor
    // carried over into hours.
    EXPECT_EQ(first_line<exc::CRuntimeExcWithStack>([] { ScheduleTime::FromHoursMinutes(0, 300); }),
              "Unable to cast value from [m] to [h]. Value: [300]");
    // Whole days are added to the hours instead of being dropped: 93784 / 3600 is 26, the
    // remaining 184 seconds make 3 minutes, and the last 4 seconds are lost.
    EXPECT_EQ(ScheduleTime::FromUnixTime(93784), ScheduleTime(26, 3));  // 1 day 2:03:04
    // 256 hours is the first count of hours that does not fit, which limits the span that can be
    // converted.
    EXPECT_EQ(failure_outline([] { ScheduleTime::FromUnixTime(256 * 3600); }, 1),
              (std::vector<std::string>{"Unable to cast value from [l] to [h]. Value: [256]",
                                        "Failed to convert from UnixTime."}));
    // The minutes take the high byte and the hours the low one: 2 * 256 + 1 is 0x0201. Packed
    // values therefore do not sort by time.
    EXPECT_EQ(ScheduleTime(1, 2).GetPacked(), 0x0201);
    // 2 * 3600 + 30 * 60 = 9000.
    EXPECT_EQ(ScheduleTime(2, 30).ToSeconds(), 9000u);
}

TEST(ScheduleTime, ValidatesPeriodsAndTimesOfDay) {
    // A period may have up to 24 hours, and 24:59 still passes, while a time of day ends at 23:59.
    // The minutes stop at 59 in both cases.
    struct Case {
        ScheduleTime time;
        bool isPeriod;
        const char* error;  // nullptr: passes
    } const cases[] = {
        {{24, 0}, true, nullptr},
        {{24, 59}, true, nullptr},
        {{25, 0}, true, "Wrong hours of period."},
        {{23, 59}, false, nullptr},
        {{24, 0}, false, "Wrong hours of time."},
        {{23, 60}, false, "Wrong minutes."},
        {{0, 60}, true, "Wrong minutes."},
    };
    for (const Case& c : cases) {
        // The rows repeat some times with the other flag, so the trace has to name both.
        SCOPED_TRACE(c.time.ToString() + (c.isPeriod ? " period" : " time"));
        if (c.error == nullptr) {
            EXPECT_NO_THROW(c.time.Validate(c.isPeriod));
            continue;
        }
        // The second line quotes the time as ToString prints it and the flag as a word, which
        // tells a refused 24:00 time of day from a refused period.
        EXPECT_EQ(failure_texts([&] { c.time.Validate(c.isPeriod); }),
                  (std::vector<std::string>{c.error, "Failed to validate time [" + c.time.ToString() +
                                                         "] (schedule is periodically? [" +
                                                         (c.isPeriod ? "true" : "false") + "])."}));
    }

    // Only a zero time that is used as a period changes, and it becomes 24:00, a full day. As a
    // time of day 0:00 is midnight and stays.
    ScheduleTime zero(0, 0);
    zero.NormalisePeriod(false);
    EXPECT_EQ(zero, ScheduleTime(0, 0));
    zero.NormalisePeriod(true);
    EXPECT_EQ(zero, ScheduleTime(24, 0));
    // A period with minutes but no hours is not zero, so it is kept.
    ScheduleTime half(0, 30);
    half.NormalisePeriod(true);
    EXPECT_EQ(half, ScheduleTime(0, 30));
}

TEST(ScheduleTime, PeriodTextInWords) {
    // A part that is zero is left out of the text, except that 0:00 has to say something and gives
    // "0 minutes". Hours and minutes each choose singular or plural on their own, as in "2 hours 1
    // minute".
    struct Case {
        ScheduleTime time;
        const char* text;
    } const cases[] = {{{1, 0}, "1 hour"},     {{0, 1}, "1 minute"},           {{24, 0}, "24 hours"},
                       {{0, 0}, "0 minutes"},  {{1, 30}, "1 hour 30 minutes"}, {{2, 1}, "2 hours 1 minute"},
                       {{0, 45}, "45 minutes"}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.time.ToPeriodString(), c.text);
    }
}

TEST(ScheduleTime, XmlFormIsATimeChildOrTheElementItself) {
    EXPECT_EQ(element_xml("S", [](const xmlpp::CXmlNode& s) { ScheduleTime(2, 0).SaveToXml(s); }),
              "<S><Time Hours=\"2\" Minutes=\"0\" /></S>");

    // A Time child is preferred to the element's own attributes, and its Type overrides the
    // parent's. Type 1 marks a period; type 2 or no type does not. An element with a type but no
    // hours and minutes gives no time yet still reports the flag. 25:99 is returned as it stands,
    // because reading does not validate.
    struct Case {
        const char* xml;
        bool hasTime;
        ScheduleTime time;
        bool isPeriod;
    } const cases[] = {
        {"<S><Time Hours=\"2\" Minutes=\"5\" /></S>", true, {2, 5}, false},
        {"<S Hours=\"3\" Minutes=\"0\" Type=\"1\" />", true, {3, 0}, true},
        {"<S Type=\"2\"><Time Hours=\"3\" Minutes=\"0\" Type=\"1\" /></S>", true, {3, 0}, true},
        {"<S Type=\"1\"><Time Hours=\"3\" Minutes=\"0\" Type=\"2\" /></S>", true, {3, 0}, false},
        {"<S Type=\"1\" />", false, {}, true},
        {"<S Hours=\"25\" Minutes=\"99\" />", true, {25, 99}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // The flag starts as the opposite of the expected value, so a call that leaves it
        // untouched fails the check.
        bool isPeriod = !c.isPeriod;
        const boost::optional<ScheduleTime> time = ScheduleTime::LoadFromXmlSafe(root_of(c.xml), isPeriod);
        EXPECT_EQ(isPeriod, c.isPeriod);
        // This must stop the test on a mismatch, because the next step dereferences the optional.
        ASSERT_EQ(static_cast<bool>(time), c.hasTime);
        if (c.hasTime) {
            EXPECT_EQ(*time, c.time);
        }
    }

    // Having neither attribute means there is no time, but having one without the other is an
    // error.
    bool isPeriod = false;
    EXPECT_EQ(failure_texts([&] { ScheduleTime::LoadFromXmlSafe(root_of("<S Hours=\"3\" />"), isPeriod); }),
              (std::vector<std::string>{"Attribute value is not specified. Attribute: [Minutes].",
                                        "ScheduleTime: Failed to deserialize from Xml (safe)"}));
    // The eight-bit guard holds for XML as well: 266 hours fail instead of turning into 10.
    EXPECT_EQ(failure_outline(
                  [&] {
                      ScheduleTime::LoadFromXmlSafe(root_of("<S><Time Hours=\"266\" Minutes=\"0\" /></S>"),
                                                    isPeriod);
                  },
                  1),
              (std::vector<std::string>{"Unable to cast value from [m] to [h]. Value: [266]",
                                        "ScheduleTime: Failed to deserialize from Xml (safe)"}));
    // The strict loader needs a time: where the tolerant one returns an empty optional, this one
    // fails on opening it.
    EXPECT_EQ(failure_texts([] { ScheduleTime::LoadFromXml(root_of("<S />")); }),
              (std::vector<std::string>{"Attempted to access the value of an uninitialized optional object.",
                                        "ScheduleTime: Failed to deserialize from Xml"}));
}

TEST(EWeekDayNumber, NamesReadInAnyCaseAndWriteCapitalised) {
    // Reading ignores case and writing has one spelling, so a text that is read and written again
    // comes out normalised, such as "SECOND" as "Second".
    struct Case {
        const char* text;
        EWeekDayNumber::type value;
        const char* written;
    } const cases[] = {
        {"first", EWeekDayNumber::First, "First"}, {"SECOND", EWeekDayNumber::Second, "Second"},
        {"Third", EWeekDayNumber::Third, "Third"}, {"fourth", EWeekDayNumber::Fourth, "Fourth"},
        {"LAST", EWeekDayNumber::Last, "Last"},    {"every", EWeekDayNumber::Every, "Every"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EWeekDayNumber::FromString(c.text), c.value);
        EXPECT_EQ(EWeekDayNumber::ToString(c.value), c.written);
    }
    // Blanks are not stripped here, unlike around the names in a mask.
    EXPECT_EQ(first_line([] { EWeekDayNumber::FromString("Last "); }),
              "Unable to convert string [Last ] to EWeekDayNumber::type.");
    // 0 and 7 belong to no name. Casting such a number to the enum compiles, so the conversion has
    // to catch it at run time.
    for (const int32_t bad : {0, 7}) {
        EXPECT_EQ(first_line([&] { EWeekDayNumber::ToString(static_cast<EWeekDayNumber::type>(bad)); }),
                  "Unable to convert EWeekDayNumber::type [" + std::to_string(bad) + "] to string.");
    }
}

TEST(CalendarDate, StepsKeepTheTimeOfDay) {
    const CDate date = local_date(2024, 3, 1, 14, 20);
    // 2024 is a leap year, so the day before March 1 is February 29.
    EXPECT_EQ(test_support::date_text(date.PrevDay()), "2024-02-29 14:20:00");
    EXPECT_EQ(date.AddDays(-1), date.PrevDay());
    EXPECT_EQ(date.AddDays(0), date);
    // March 1 is day 61 of 2024 and December 31 is day 366, hence 305 days.
    EXPECT_EQ(test_support::date_text(date.AddDays(305)), "2024-12-31 14:20:00");
    // Going back a year from here takes 366 days, because February 29, 2024 lies in between.
    EXPECT_EQ(test_support::date_text(date.AddDays(-366)), "2023-03-01 14:20:00");
    EXPECT_EQ(test_support::date_text(date.DateOnly()), "2024-03-01 00:00:00");
    // The step keeps the local flag; losing it would make the result a UTC date.
    EXPECT_TRUE(date.AddDays(1).IsLocal());
    EXPECT_EQ(date.ToShortString(), "03/01/2024");
}

TEST(CalendarDate, WeekOfMonthCountsOccurrencesOfTheDayOfWeek) {
    struct Case {
        uint8_t day;
        uint64_t fromStart;
        uint64_t fromEnd;
        bool last;
    } const cases[] = {
        {1, 1, 5, false}, {7, 1, 4, false}, {8, 2, 4, false}, {24, 4, 2, false},
        {25, 4, 1, true}, {29, 5, 1, true}, {31, 5, 1, true},
    };
    // From the start, days 1 to 7 are the first occurrence and 8 to 14 the second. From the end
    // the count runs back from 31: after the 24th there is one more such weekday, the 31st, so it
    // is number 2, while the 25th is number 1 and thus the last.
    for (const Case& c : cases) {  // March 2024: 31 days
        SCOPED_TRACE(static_cast<int>(c.day));
        const CDate date = local_date(2024, 3, c.day);
        EXPECT_EQ(date.GetWeekOfMonth(false), c.fromStart);
        EXPECT_EQ(date.GetWeekOfMonth(true), c.fromEnd);
        EXPECT_TRUE(date.IsWeekOfMonth(c.fromEnd, true));
        EXPECT_EQ(date.IsLastWeekDayOfMonth(), c.last);
    }
    // Seven days after February 22 is March 1 in 2023 but February 29 in 2024, so the same date is
    // the last of its weekday in one year and not in the other.
    EXPECT_TRUE(local_date(2023, 2, 22).IsLastWeekDayOfMonth());
    EXPECT_FALSE(local_date(2024, 2, 22).IsLastWeekDayOfMonth());

    using schcalendarlib::model::GetLastDayForWeekDayNumber;
    // For Every the result is the length of the month. For a numbered week it is the number times
    // seven, the latest day that occurrence can fall on: 2 * 7 = 14. Last counts as a fifth week
    // and gives 35, which is a limit and not a day of April.
    EXPECT_EQ(GetLastDayForWeekDayNumber(2024, 2, EWeekDayNumber::Every), 29u);
    EXPECT_EQ(GetLastDayForWeekDayNumber(2023, 2, EWeekDayNumber::Every), 28u);
    EXPECT_EQ(GetLastDayForWeekDayNumber(2024, 2, EWeekDayNumber::Second), 14u);
    EXPECT_EQ(GetLastDayForWeekDayNumber(2024, 4, EWeekDayNumber::Last), 35u);
}

TEST(TimeSpanEx, CountsSecondsAndPrintsThemAsAnInstant) {
    // Spans may be negative: -90 * 60 = -5400.
    EXPECT_EQ(TimeSpanEx::FromMinutes(-90).TotalSeconds(), -5400);
    EXPECT_EQ(TimeSpanEx::FromHours(2).TotalSeconds(), 7200);
    EXPECT_EQ(TimeSpanEx::FromDays(1).TotalSeconds(), 86400);
    EXPECT_TRUE(TimeSpanEx(1) < TimeSpanEx(2));
    EXPECT_TRUE(TimeSpanEx(2) >= TimeSpanEx(2));
    // 3723 is 3600 + 2 * 60 + 3.
    EXPECT_EQ(TimeSpanEx(3723).ToString("%H:%M:%S"), "01:02:03");
    // 90000 seconds are one day and one hour. The text is that of the instant so long after
    // January 1, 1970, so one full day prints as day 02, and a day field is not a count of days.
    EXPECT_EQ(TimeSpanEx(90000).ToString("%d %H:%M"), "02 01:00");  // a day runs into the date
    EXPECT_EQ(first_line([] { TimeSpanEx(3723).ToString(""); }),
              "Failed convert time span to string using format [].");
}

TEST(CalendarClock, ShiftsTheCurrentPairByMinutes) {
    scoped_time_zone_t zone("Asia/Kolkata");
    // India is 5 hours 30 minutes ahead of UTC, which is 19800 seconds. A shift of 0 returns the
    // given instant with the offset of the zone.
    const DateTimeEx now = NowShiftedByMinutes(0, test_support::kJuly2024);
    EXPECT_EQ(now.utcSeconds, test_support::kJuly2024);
    EXPECT_EQ(now.offsetSeconds, 19800);
    // The shift moves the UTC seconds by 90 * 60 = 5400 and leaves the offset alone.
    const DateTimeEx earlier = NowShiftedByMinutes(-90, test_support::kJuly2024);
    EXPECT_EQ(earlier.utcSeconds, test_support::kJuly2024 - 5400);
    EXPECT_EQ(earlier.offsetSeconds, 19800);
    // AddMinutes works on the pair it is given and keeps its offset, here one hour behind UTC:
    // 1000 + 2 * 60 = 1120.
    const DateTimeEx later = AddMinutes(DateTimeEx{1000, -3600}, 2);
    EXPECT_EQ(later.utcSeconds, 1120);
    EXPECT_EQ(later.offsetSeconds, -3600);
}
