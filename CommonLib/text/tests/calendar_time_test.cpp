#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/calendar_time.h"
#include "CommonLib/text/secure_zero.h"
#include "CommonLib/text/tests/time_test_support.h"

using test_support::first_line;
using test_support::k20240305;
using test_support::kJuly2024;
using test_support::scoped_time_zone_t;

namespace {

// 2^62: its year does not fit an int, so no calendar form exists.
const time_t kBeyondCalendar = static_cast<time_t>(INT64_C(1) << 62);
const time_t kJanuary2024 = 1705000000;  // 2024-01-11, winter in the north

struct tm Record(int year, int mon, int mday, int hour, int min, int sec) {
    struct tm record;
    std::memset(&record, 0, sizeof record);
    record.tm_year = year;
    record.tm_mon = mon;
    record.tm_mday = mday;
    record.tm_hour = hour;
    record.tm_min = min;
    record.tm_sec = sec;
    return record;
}

}  // namespace

TEST(CalendarTime, EpochInUtcHasZeroedFields) {
    struct tm record;
    std::memset(&record, 0x5a, sizeof record);
    util::gmtime_checked(0, record);
    EXPECT_EQ(record.tm_year, 70);
    EXPECT_EQ(record.tm_mon, 0);
    EXPECT_EQ(record.tm_mday, 1);
    EXPECT_EQ(record.tm_hour, 0);
    EXPECT_EQ(record.tm_isdst, 0);
    EXPECT_EQ(record.tm_gmtoff, 0);
}

TEST(CalendarTime, InstantWithoutCalendarFormFailsInEveryForm) {
    EXPECT_EQ(first_line<exc::runtime_exc_t>([] {
                  struct tm record;
                  util::gmtime_checked(kBeyondCalendar, record);
              }),
              "Failed to convert DateTime to calendar time. Time: 4611686018427387904");
    EXPECT_EQ(first_line<exc::runtime_exc_t>([] {
                  struct tm record;
                  util::localtime_checked(kBeyondCalendar, record);
              }),
              "Failed to convert DateTime to local time. Time: 4611686018427387904");
    EXPECT_EQ(first_line<exc::runtime_exc_t>([] { util::gmtime_shared_checked(kBeyondCalendar); }),
              "Failed to convert DateTime to calendar time. Time: 4611686018427387904");
    EXPECT_EQ(first_line<exc::runtime_exc_t>([] { util::localtime_shared_checked(kBeyondCalendar); }),
              "Failed to convert DateTime to local time. Time: 4611686018427387904");

    struct tm record;
    EXPECT_FALSE(util::try_gmtime(kBeyondCalendar, record));
    EXPECT_FALSE(util::try_localtime(kBeyondCalendar, record));
    EXPECT_FALSE(util::gmtime_shared(kBeyondCalendar));
    EXPECT_FALSE(util::localtime_shared(kBeyondCalendar));

    const boost::shared_ptr<struct tm> shared = util::gmtime_shared(k20240305);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->tm_year, 124);
    EXPECT_EQ(util::gmtime_shared_checked(k20240305)->tm_hour, 7);
}

TEST(CalendarTime, CheckedTimegmRefusesMinusOneButTheExactFormTellsItApart) {
    const struct tm last_second = Record(69, 11, 31, 23, 59, 59);
    EXPECT_EQ(first_line<exc::runtime_exc_t>([&] { util::timegm_checked(last_second); }),
              "Failed to convert calendar time to Unix time.");
    EXPECT_EQ(util::timegm_checked(Record(70, 0, 1, 0, 0, 0)), 0);

    // 1969-12-31 23:59:59 is a real instant: also when reached by normalising.
    time_t out = 0;
    EXPECT_TRUE(util::try_timegm(last_second, out));
    EXPECT_EQ(out, -1);
    EXPECT_TRUE(util::try_timegm(Record(70, 0, 1, 0, 0, -1), out));
    EXPECT_EQ(out, -1);
    EXPECT_EQ(util::timegm_exact(last_second), -1);

    // A year past INT_MAX cannot be represented: timegm fails with -1.
    const struct tm overflowing = Record(INT_MAX, 12, 1, 0, 0, 0);
    out = 42;
    EXPECT_FALSE(util::try_timegm(overflowing, out));
    EXPECT_EQ(out, 42);
    EXPECT_EQ(first_line<exc::runtime_exc_t>([&] { util::timegm_exact(overflowing); }),
              "Failed to convert calendar time to Unix time.");
}

TEST(CalendarTime, UtcOffsetFollowsTheZoneAndTheDate) {
    struct Case {
        const char* zone;
        time_t when;
        double hours;
        long bias;
    };
    const Case cases[] = {
        {"UTC", kJuly2024, 0.0, 0},
        {"Europe/Berlin", kJuly2024, 2.0, -120},
        {"Europe/Berlin", kJanuary2024, 1.0, -60},
        {"Asia/Kolkata", kJuly2024, 5.5, -330},
        {"America/New_York", kJanuary2024, -5.0, 300},
        {"America/St_Johns", kJanuary2024, -3.5, 210},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.when));
        scoped_time_zone_t zone(c.zone);
        EXPECT_DOUBLE_EQ(util::get_utc_offset_hours(c.when), c.hours);
        EXPECT_EQ(util::get_utc_bias_minutes(c.when), c.bias);
    }
}

TEST(CalendarTime, IsoTextAndCtimeText) {
    EXPECT_EQ(util::get_time_iso(k20240305), L"2024-03-05T07:08:09");
    // Year 2 has fewer than four digits: padded with blanks.
    EXPECT_EQ(util::get_time_iso(-62104060800), L"   2-01-01T00:00:00");
    // A year of five digits is printed whole, not cut.
    EXPECT_EQ(util::get_time_iso(253402300800), L"10000-01-01T00:00:00");
    EXPECT_EQ(util::get_current_time_iso().size(), 19u);

    scoped_time_zone_t zone("UTC");
    EXPECT_EQ(util::ctime_string(0), "Thu Jan  1 00:00:00 1970\n");
    EXPECT_EQ(util::ctime_string(k20240305), "Tue Mar  5 07:08:09 2024\n");
}

TEST(SecureZero, ZeroesExactlyTheGivenBytes) {
    unsigned char buffer[8];
    std::memset(buffer, 0xaa, sizeof buffer);
    util::secure_zero(buffer, 0);
    util::secure_zero(nullptr, 0);
    for (unsigned char b : buffer) {
        EXPECT_EQ(b, 0xaa);
    }
    util::secure_zero(buffer + 1, 5);
    const unsigned char expected[8] = {0xaa, 0, 0, 0, 0, 0, 0xaa, 0xaa};
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0);
}
