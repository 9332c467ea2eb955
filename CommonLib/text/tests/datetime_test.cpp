/*
 * Checks the time value that carries a UTC or local kind, the time span type, and the plain pair
 * of UTC seconds and offset. The kind is a label: it does not shift the stored seconds, and it
 * matters when differences are taken or current times are made. The tests cover field limits,
 * rollover, arithmetic that wraps, and the message lines collected as an error passes up through
 * the calls. A fixed instant stands in for the current time, and a scoped guard sets the process
 * zone where offsets matter.
 */
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/runtime_exc_with_stack.h"
#include "CommonLib/text/date_time_ex.h"
#include "CommonLib/text/datetime/calendar_time.h"
#include "CommonLib/text/datetime/date_time.h"
#include "CommonLib/text/datetime/time_span.h"
#include "CommonLib/text/tests/time_test_support.h"
#include "CommonLib/threads/errno_exc.h"

using datetime::CDateTime;
using datetime::TimeSpan;
using test_support::failure_lines;
using test_support::first_line;
using test_support::kJuly2024;
using test_support::scoped_time_zone_t;

namespace {

const char* const kFormat = "%Y-%m-%d %H:%M:%S";
const time_t k20240210 = 1707568496;     // 2024-02-10 12:34:56 UTC, a Saturday
const time_t kBefore1900 = -2208988801;  // 1899-12-31 23:59:59 UTC

std::string Text(const CDateTime& t) {
    return t.ToString(kFormat);
}

}  // namespace

TEST(DateTimeWithKind, UnsetValueIsInvalidButReadsAsTheEpoch) {
    // The flag selects the kind, true for UTC. No seconds are given, so the value is unset.
    const CDateTime unset(true);
    EXPECT_FALSE(unset.IsValid());
    EXPECT_EQ(unset.GetUnixTime(), 0);
    uint64_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    unset.GetDate(year, month, day);
    EXPECT_EQ(year, 1970u);
    EXPECT_EQ(month, 1);
    EXPECT_EQ(day, 1);
    EXPECT_EQ(Text(unset), "1970-01-01 00:00:00");

    EXPECT_TRUE(CDateTime(-1, true).IsValid());
    const CDateTime old(kBefore1900, true);
    EXPECT_FALSE(old.IsValid());
    EXPECT_EQ(old, unset);
    // Arithmetic starts from the seconds as read, which are 0 for an invalid time. The sum is 60,
    // not -2208988741.
    EXPECT_EQ((old + TimeSpan(60)).GetUnixTime(), 60);
}

TEST(DateTimeWithKind, ComparesByValidSecondsThenNanosecondsIgnoringTheKind) {
    // Two values of different kind are equal when their numbers match, even though they may denote
    // different instants.
    EXPECT_EQ(CDateTime(k20240210, 5, true), CDateTime(k20240210, 5, false));
    EXPECT_LT(CDateTime(k20240210, 5, true), CDateTime(k20240210, 6, true));
    // Nanoseconds decide only between equal seconds, so even the largest count stays below the
    // next second.
    EXPECT_LT(CDateTime(k20240210, 999999999, true), CDateTime(k20240210 + 1, 0, true));
    EXPECT_LT(CDateTime(-1, true), CDateTime(true));
    EXPECT_GE(CDateTime(k20240210, false), CDateTime(k20240210, true));
    EXPECT_LE(CDateTime(kBefore1900, true), CDateTime(true));
    EXPECT_NE(CDateTime(k20240210, true), CDateTime(k20240210 + 1, true));

    // The sum keeps both the nanoseconds and the local kind of the time it started from.
    const CDateTime later = CDateTime(k20240210, 7, false) + TimeSpan(100);
    EXPECT_EQ(later.GetUnixTime(), k20240210 + 100);
    EXPECT_EQ(later.GetNanoseconds(), 7u);
    EXPECT_TRUE(later.IsLocal());
    EXPECT_EQ((later - TimeSpan(100)).GetUnixTime(), k20240210);

    // An absurd span used to overflow the signed sum (undefined behaviour); it wraps now, and
    // the result lies outside the calendar, which its conversions report.
    const CDateTime far = CDateTime(k20240210, true) + TimeSpan(std::numeric_limits<long>::max());
    // The sum 1707568496 + (2^63 - 1) wraps to a huge negative number. It raises here instead of
    // reading as 0, unlike the pre-1900 value above.
    EXPECT_THROW(far.GetUnixTime(), posix::errno_exc_t);
    // The smallest long has no positive counterpart, so a plain negation of the span would
    // overflow too. Wrapped, the result is 1707568496 - 2^63.
    const CDateTime before = CDateTime(k20240210, true) - TimeSpan(std::numeric_limits<long>::min());
    EXPECT_THROW(before.GetUnixTime(), posix::errno_exc_t);
}

TEST(DateTimeWithKind, ConstructorsCheckSubSecondLimits) {
    EXPECT_EQ(first_line<exc::runtime_exc_t>([] { CDateTime(k20240210, 1000000000u, true); }),
              "Unable to create CDateTime object: nanoseconds limit exceeded. Time: [1707568496], "
              "nanoseconds: [1000000000]");

    const CDateTime from_system(SYSTEMTIME{2024, 2, 0, 10, 12, 34, 56, 999}, true);
    EXPECT_EQ(from_system.GetUnixTime(), k20240210);
    EXPECT_EQ(from_system.GetNanoseconds(), 999000000u);
    // 31 February 2021 is three days past the 28th, which gives 3 March.
    EXPECT_EQ(Text(CDateTime(SYSTEMTIME{2021, 2, 3, 31, 0, 0, 0, 0}, true)), "2021-03-03 00:00:00");
    // As with nanoseconds, a full second of milliseconds is refused and not carried over.
    EXPECT_EQ(first_line<exc::runtime_exc_t>([] {
                  CDateTime(SYSTEMTIME{2024, 2, 0, 10, 12, 34, 56, 1000}, true);
              }),
              "Unable to create CDateTime object: milliseconds limit exceeded. Time: [1707568496], "
              "milliseconds: [1000]");
}

TEST(DateTimeWithKind, SetTimeChecksEachFieldInOrderAndKeepsTheValueOnFailure) {
    struct Case {
        uint8_t hours, minutes, seconds;
        const char* message;
    };
    // The second case has three bad fields yet reports the hours, so the checks run from hours to
    // seconds and stop at the first failure.
    const Case cases[] = {
        {24, 0, 0, "Incorrect value of Hours: [24]."},
        {24, 99, 99, "Incorrect value of Hours: [24]."},
        {0, 60, 0, "Incorrect value of Minutes: [60]."},
        {0, 0, 61, "Incorrect value of Seconds: [61]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CDateTime t(k20240210, 3, true);
        const auto lines =
            failure_lines<exc::runtime_exc_t>([&] { t.SetTime(c.hours, c.minutes, c.seconds); });
        // One line for the bad field and one trace line added by SetTime on the way out.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].text, c.message);
        EXPECT_EQ(lines[1].text, "CDateTime: Failed to set time.");
        EXPECT_TRUE(lines[1].is_trace);
        // The fields are checked before the value is touched, so a failed call leaves the time as
        // it was.
        EXPECT_EQ(t.GetUnixTime(), k20240210);
    }

    CDateTime t(k20240210, 3, false);
    // Second 60 is accepted to allow for a leap second. Unix time has no place for it, so 23:59:60
    // becomes midnight of the next day.
    t.SetTime(23, 59, 60);
    EXPECT_EQ(Text(t), "2024-02-11 00:00:00");
    EXPECT_EQ(t.GetNanoseconds(), 3u);
    EXPECT_TRUE(t.IsLocal());
    // Midnight is set within the current day, which after the rollover is the 11th.
    t.SetTime(0, 0, 0);
    EXPECT_EQ(Text(t), "2024-02-11 00:00:00");
}

TEST(DateTimeWithKind, SetDateRollsOverAndRejectsOutOfRangeFields) {
    CDateTime t(k20240210, true);
    // Day 31 passes the range check whatever the month is, and then rolls over: February 2021 has
    // 28 days, so the result is 3 March. The time of day is kept.
    t.SetDate(2021, 2, 31);
    EXPECT_EQ(Text(t), "2021-03-03 12:34:56");

    struct Case {
        uint64_t year;
        uint8_t month, day;
        const char* message;
    };
    // The upper year limit is the last one that 64-bit seconds can reach. The year 3000000000 is
    // below it but does not fit the int of a struct tm, so the cast reports it instead. Month 0
    // and day 0 are refused here, not rolled back.
    const Case cases[] = {
        {1969, 1, 1, "Incorrect value of Year: [1969]. Maximum possible value: [292277026596]."},
        {292277026597ull, 1, 1,
         "Incorrect value of Year: [292277026597]. Maximum possible value: [292277026596]."},
        {3000000000ull, 1, 1, "Unable to cast value from [m] to [i]. Value: [3000000000]"},
        {2024, 0, 1, "Incorrect value of Month: [0]."},
        {2024, 13, 1, "Incorrect value of Month: [13]."},
        {2024, 1, 0, "Incorrect value of Day: [0]."},
        {2024, 1, 32, "Incorrect value of Day: [32]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // No exception type is named, because the range checks and the narrowing cast raise
        // different ones. The first and last lines are compared, which leaves room for more
        // between them.
        const auto lines = failure_lines([&] { t.SetDate(c.year, c.month, c.day); });
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front().text, c.message);
        EXPECT_EQ(lines.back().text, "CDateTime: Failed to set date.");
        // Still the date set before the loop, so none of the refused calls changed it.
        EXPECT_EQ(Text(t), "2021-03-03 12:34:56");
    }
}

TEST(DateTimeWithKind, CalendarQueriesOfAMonth) {
    const CDateTime t(k20240210, true);
    EXPECT_EQ(t.GetDayOfWeek(), DayOfWeek::Saturday);
    EXPECT_EQ(t.GetLastDayOfMonth(), 29u);
    EXPECT_EQ(t.GetMonth(), Month::February);
    EXPECT_EQ(t.GetMonthNumber(), 2);
    EXPECT_EQ(t.GetDay(), 10);
    // 1 February 2024 was a Thursday and the month has 29 days, so this weekday occurs five times
    // and the others four.
    EXPECT_EQ(t.GetDaysOfMonthByDayOfWeek(DayOfWeek::Thursday), (std::vector<uint64_t>{1, 8, 15, 22, 29}));
    EXPECT_EQ(t.GetDaysOfMonthByDayOfWeek(DayOfWeek::Sunday), (std::vector<uint64_t>{4, 11, 18, 25}));
    EXPECT_EQ(t.GetDaysOfMonthByDayOfWeek(DayOfWeek::Saturday), (std::vector<uint64_t>{3, 10, 17, 24}));

    struct Case {
        uint64_t year;
        uint8_t month;
        uint64_t last;
    };
    // Covers the leap year rules: 2000 is divisible by 400 and has a 29 February, while 2100 is
    // divisible by 100 alone and has not.
    const Case cases[] = {{2023, 2, 28}, {2000, 2, 29}, {2100, 2, 28}, {2024, 4, 30}, {2024, 12, 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month));
        CDateTime d(k20240210, true);
        // Day 1 exists in every month, so this step can't roll over and change the month being
        // asked about.
        d.SetDate(c.year, c.month, 1);
        EXPECT_EQ(d.GetLastDayOfMonth(), c.last);
    }
}

TEST(DateTimeWithKind, CalendarQueriesBeyondTheGregorianRangeFailWithTheirLines) {
    CDateTime t(k20240210, true);
    // SetDate accepts the year 10000, but the date library behind the month queries ends at 9999.
    // The failure therefore appears at the query and not here.
    t.SetDate(10000, 1, 1);
    const auto lines = failure_lines([&] { t.GetDayOfWeek(); });
    ASSERT_GE(lines.size(), 3u);
    // Lines are counted from the end: the weekday query relies on the month query, and each adds
    // its own line as the error passes through.
    EXPECT_EQ(lines[lines.size() - 2].text, "CDateTime: Failed to get month info.");
    EXPECT_EQ(lines.back().text, "CDateTime: Failed to get today's day of week.");

    t.SetDate(70000, 1, 1);
    const auto narrowing = failure_lines([&] { t.GetLastDayOfMonth(); });
    ASSERT_GE(narrowing.size(), 3u);
    // The year is narrowed to an unsigned short before the date library sees it. 70000 exceeds
    // 65535, so the cast fails first with a different message.
    EXPECT_EQ(narrowing.front().text, "Unable to cast value from [m] to [t]. Value: [70000]");
    EXPECT_EQ(narrowing.back().text, "CDateTime: Failed to get last day number for current month.");
}

TEST(DateTimeWithKind, CurrentTimeAndOffsetAgreeInEveryZone) {
    struct Case {
        const char* zone;
        int64_t offset;
    };
    // The instant is in July, so Berlin and New York show their summer offsets: 2 h ahead and 4 h
    // behind.
    const Case cases[] = {
        {"UTC", 0}, {"Europe/Berlin", 7200}, {"Asia/Kolkata", 19800}, {"America/New_York", -14400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        // The guard lives for one pass of the loop, so each case runs under its own zone.
        scoped_time_zone_t zone(c.zone);
        EXPECT_EQ(datetime::get_utc_offset_seconds(kJuly2024), c.offset);
        const CDateTime utc = CDateTime::NowUtc(kJuly2024);
        const CDateTime local = CDateTime::NowLocal(kJuly2024);
        EXPECT_TRUE(utc.IsUtc());
        EXPECT_TRUE(local.IsLocal());
        EXPECT_EQ(utc.GetUnixTime(), kJuly2024);
        // A local time stores the wall clock reading as if it were Unix seconds, so its number
        // differs from the UTC one by the offset.
        EXPECT_EQ(local.GetUnixTime(), kJuly2024 + c.offset);
    }
    scoped_time_zone_t zone("Asia/Kolkata");
    // The offset in hours is fractional: 19800 / 3600 = 5.5. An integer result would lose the half
    // hour.
    EXPECT_DOUBLE_EQ(datetime::get_utc_offset_hours(kJuly2024), 5.5);
}

TEST(DateTimeWithKind, CurrentTimeOfAnInstantWithoutCalendarFormFails) {
    // 2^62 seconds is past the last year a struct tm can hold, so the system conversion fails.
    const time_t beyond = static_cast<time_t>(INT64_C(1) << 62);
    const auto lines = failure_lines<posix::errno_exc_t>([&] { CDateTime::NowUtc(beyond); });
    // The first of the three lines is left unchecked; the other two name the failed conversion and
    // the operation that needed it.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].text, "Failed to convert UNIX time to struct tm");
    EXPECT_EQ(lines[2].text, "CDateTime: Failed to get current UTC time.");
    const auto local = failure_lines<posix::errno_exc_t>([&] { CDateTime::NowLocal(beyond); });
    ASSERT_EQ(local.size(), 3u);
    EXPECT_EQ(local[1].text, "Failed to convert UNIX time to local struct tm");
    EXPECT_EQ(local[2].text, "CDateTime: Failed to get current Local time.");
    // This function reports the same failure through an empty result and does not throw, so its
    // callers have to test what they get.
    EXPECT_FALSE(datetime::localtime_shared(beyond));
}

TEST(DateTimeWithKind, TextFormsPrintAndParseByFormat) {
    EXPECT_EQ(Text(CDateTime(k20240210, true)), "2024-02-10 12:34:56");
    // Printing does not convert between zones: the same seconds give the same text for either
    // kind.
    EXPECT_EQ(Text(CDateTime(k20240210, false)), "2024-02-10 12:34:56");
    EXPECT_EQ(Text(CDateTime::MaxValue(true, false)), "2038-01-19 03:14:07");
    // The first flag selects the kind and the second drops the time of day, leaving midnight of
    // the last day.
    EXPECT_EQ(Text(CDateTime::MaxValue(false, true)), "2038-01-19 00:00:00");
    EXPECT_TRUE(CDateTime::MaxValue(false, true).IsLocal());
    EXPECT_EQ(first_line<exc::runtime_exc_t>([] { CDateTime(k20240210, true).ToString(""); }),
              "Failed to convert CDateTime to string with format [].");

    struct Case {
        const char* text;
        const char* format;
    };
    // The first text is read to its end, which sets eofbit on the stream.
    const Case cases[] = {{"2024-02-10 12:34:56", kFormat},
                          {"2024-02-10 12:34:56.789", kFormat},
                          {"2024-02-10 12:34:56 and more", kFormat},
                          {"10/Feb/2024 12:34:56", "%d/%b/%Y %H:%M:%S"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The flag labels the parsed value and does not shift it, so the seconds are the same for
        // both kinds.
        for (const bool utc : {true, false}) {
            const CDateTime parsed = CDateTime::Parse(c.text, c.format, utc);
            EXPECT_EQ(parsed.GetUnixTime(), k20240210);
            EXPECT_EQ(parsed.GetNanoseconds(), 0u);
            EXPECT_EQ(parsed.IsUtc(), utc);
        }
    }

    const auto lines = failure_lines<exc::runtime_exc_t>([] { CDateTime::Parse("garbage", kFormat, true); });
    // The inner line names the text and the format; the trace line from Parse follows it.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text,
              "Failed to convert string [garbage] with date format [%Y-%m-%d %H:%M:%S] to CDateTime.");
    EXPECT_EQ(lines[1].text, "CDateTime: Failed to convert from string [garbage].");
    EXPECT_TRUE(lines[1].is_trace);

    // boost's own range errors get the same trace line.
    const auto month = failure_lines([] { CDateTime::Parse("2024-13-10 12:34:56", kFormat, true); });
    ASSERT_GE(month.size(), 2u);
    EXPECT_EQ(month.back().text, "CDateTime: Failed to convert from string [2024-13-10 12:34:56].");
}

TEST(TimeSpan, SplitsTruncateTowardZero) {
    struct Case {
        int64_t seconds;
        int64_t days, hours, minutes, secs;
        int64_t total_hours;
        const char* clock;
    };
    // 93784 = 86400 + 2 * 3600 + 3 * 60 + 4. For -3661 each part carries the sign, -1 h -1 min -1
    // s, so the parts still add up to the span.
    const Case cases[] = {
        {93784, 1, 2, 3, 4, 26, "26:03:04"}, {-3661, 0, -1, -1, -1, -1, "-1:-1:-1"},
        {3723, 0, 1, 2, 3, 1, "01:02:03"},   {360000, 4, 4, 0, 0, 100, "100:00:00"},
        {0, 0, 0, 0, 0, 0, "00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const TimeSpan span(c.seconds);
        // The 9 is a marker: no expected value equals it, so an output that was not written would
        // show.
        int64_t d = 9, h = 9, m = 9, s = 9;
        span.Split(d, h, m, s);
        EXPECT_EQ(d, c.days);
        EXPECT_EQ(h, c.hours);
        EXPECT_EQ(m, c.minutes);
        EXPECT_EQ(s, c.secs);
        // Without a days output the days are folded into the hours: 360000 s is 4 days 4 h above
        // and 100 h here. The clock text uses this split, so its hours may pass 23.
        span.SplitHours(h, m, s);
        EXPECT_EQ(h, c.total_hours);
        EXPECT_EQ(span.ToClockString(":"), c.clock);
    }
    // The separator may be longer than one character; it goes between the parts and not after the
    // last.
    EXPECT_EQ(TimeSpan(3723).ToClockString(" h "), "01 h 02 h 03");
    // Totals drop the remainder toward zero: -59 s is 0 minutes, and one second short of two days
    // back is -1 day, not -2.
    EXPECT_EQ(TimeSpan(-59).TotalMinutes(), 0);
    EXPECT_EQ(TimeSpan(7199).TotalHours(), 1);
    EXPECT_EQ(TimeSpan(-172799).TotalDays(), -1);
}

// For the wrapped product below, (2^63 - 1) * 86400 leaves -86400 modulo 2^64, because 86400 is
// even and its multiple of 2^63 vanishes.
TEST(TimeSpan, FactoriesComparisonsAndUnitDifferences) {
    EXPECT_EQ(TimeSpan::FromMinutes(90).TotalSeconds(), 5400);
    EXPECT_EQ(TimeSpan::FromHours(2).TotalSeconds(), 7200);
    EXPECT_EQ(TimeSpan::FromDays(2).TotalSeconds(), 172800);
    EXPECT_EQ(TimeSpan::FromSeconds(-5).TotalSeconds(), -5);
    // The products wrap by contract; under the sanitizer this must not be undefined behaviour.
    EXPECT_EQ(TimeSpan::FromDays(INT64_MAX).TotalSeconds(),
              static_cast<int64_t>(uint64_t{INT64_MAX} * 86400u));
    // An invalid time reads as second 0, so the span made from it is empty.
    EXPECT_EQ(TimeSpan(CDateTime(kBefore1900, true)).TotalSeconds(), 0);
    EXPECT_EQ(TimeSpan::FromDateTime(CDateTime(k20240210, true)).TotalSeconds(), k20240210);

    EXPECT_LT(TimeSpan(-1), TimeSpan(0));
    EXPECT_GT(TimeSpan(1), TimeSpan(0));
    EXPECT_LE(TimeSpan(1), TimeSpan(1));
    EXPECT_GE(TimeSpan(1), TimeSpan(1));

    // Each side is divided by the unit first and the quotients are subtracted: 0 - 1 = -1. The
    // result counts unit boundaries crossed, so one second across midnight is already a day.
    EXPECT_EQ(TimeSpan::DiffUnitsRaw(86399, 86400, 86400), -1);
    EXPECT_EQ(TimeSpan::DiffUnitsRaw(86400 + 3600, 82800, 86400), 1);  // 23:00 to 01:00 next day
    EXPECT_EQ(TimeSpan::DiffUnits(CDateTime(86400 * 3, true), CDateTime(86399, true), 86400), 3);
    // The pre-1900 time counts as second 0, giving 3 - 0 and not a difference of many thousand
    // days.
    EXPECT_EQ(TimeSpan::DiffUnits(CDateTime(86400 * 3, true), CDateTime(kBefore1900, true), 86400), 3);
}

TEST(TimeSpan, MixedKindsAreComparedOnTheLocalWallClock) {
    scoped_time_zone_t zone("Asia/Kolkata");
    // 2024-02-10 20:00 UTC is 2024-02-11 01:30 in Kolkata: the same local day as 01:30 local.
    const CDateTime utc(1707595200, true);
    // The local wall clock stored as seconds, 19800 above the UTC number for the same moment.
    const CDateTime local(1707595200 + 19800, false);
    // Dividing the raw numbers would put them on different days, 10 and 11 February. The UTC side
    // is first moved to local time, and this holds in either argument order.
    EXPECT_EQ(TimeSpan::DiffUnits(utc, local, 86400), 0);
    EXPECT_EQ(TimeSpan::DiffUnits(local, utc, 86400), 0);
}

TEST(TimeSpan, FormattedTextReadsTheSpanAsAnInstant) {
    EXPECT_EQ(TimeSpan(3723).ToString("%H:%M:%S"), "01:02:03");
    // 90000 s is one day and one hour. Read as an instant, the day goes into the date and the
    // clock shows 01:00:00, where ToClockString would give 25 hours.
    EXPECT_EQ(TimeSpan(90000).ToString("%H:%M:%S"), "01:00:00");
    // A negative span is read as a time before the epoch: -60 is 23:59:00 on the last day of 1969.
    EXPECT_EQ(TimeSpan(-60).ToString("%H:%M:%S"), "23:59:00");
    EXPECT_EQ(first_line<exc::runtime_exc_t>([] { TimeSpan(1).ToString(""); }),
              "Failed convert TimeSpan to string using format [].");
}

TEST(DateTimeEx, LocalTimeIsUtcPlusOffset) {
    const CDateTime local = DateTimeEx{1707568496, 7200}.GetLocalTime();
    EXPECT_EQ(local.GetUnixTime(), 1707575696);
    EXPECT_TRUE(local.IsLocal());
    // Seconds must be above 0 to count as set, so both zero and negative ones are refused.
    for (const int64_t unset : {int64_t{0}, int64_t{-5}}) {
        SCOPED_TRACE(unset);
        const DateTimeEx pair{unset, 7200};
        EXPECT_FALSE(pair.IsSet());
        const CDateTime none = pair.GetLocalTime();
        // An unset pair yields an unset time of UTC kind; the offset of 7200 is not applied to it.
        EXPECT_TRUE(none.IsUtc());
        EXPECT_EQ(none, CDateTime(true));
    }
    // The span moves the UTC seconds and leaves the offset as it was.
    const DateTimeEx later = DateTimeEx{1707568496, 3600} + TimeSpan(600);
    EXPECT_EQ(later.utcSeconds, 1707569096);
    EXPECT_EQ(later.offsetSeconds, 3600);
}

TEST(DateTimeEx, CurrentTimeCarriesTheOffsetInForce) {
    scoped_time_zone_t zone("Asia/Kolkata");
    const DateTimeEx now = GetUtcNowWithOffset(kJuly2024);
    EXPECT_EQ(now.utcSeconds, kJuly2024);
    EXPECT_EQ(now.offsetSeconds, 19800);
    // Two routes to the wall clock must agree: UTC plus the carried offset, and the direct local
    // reading.
    EXPECT_EQ(now.GetLocalTime().ToString("%H:%M"), CDateTime::NowLocal(kJuly2024).ToString("%H:%M"));

    // An instant before 1900 gives an empty pair: even the offset is 0, not the 19800 of the zone
    // in force.
    const DateTimeEx old = GetUtcNowWithOffset(kBefore1900);
    EXPECT_EQ(old.utcSeconds, 0);
    EXPECT_EQ(old.offsetSeconds, 0);
}
