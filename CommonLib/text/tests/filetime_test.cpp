#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/runtime_exc_with_stack.h"
#include "CommonLib/text/filetime.h"
#include "CommonLib/text/tests/time_test_support.h"

using test_support::first_line;
using test_support::scoped_time_zone_t;

namespace {

const uint64_t kEpoch = 116444736000000000u;  // 1970-01-01 00:00:00 UTC

FILETIME Halves(uint32_t low, uint32_t high) {
    FILETIME time;
    time.dwLowDateTime = low;
    time.dwHighDateTime = high;
    return time;
}

}  // namespace

TEST(FileTime, HalvesAreTheLittleEndianTickCount) {
    const FILETIME epoch = util::filetime_from_ticks(kEpoch);
    EXPECT_EQ(epoch.dwHighDateTime, 0x019DB1DEu);
    EXPECT_EQ(epoch.dwLowDateTime, 0xD53E8000u);
    EXPECT_EQ(util::filetime_to_ticks(epoch), kEpoch);
    EXPECT_EQ(util::filetime_to_ms(epoch), 11644473600000u);
    EXPECT_EQ(util::filetime_to_seconds(epoch), 11644473600u);
    EXPECT_EQ(util::filetime_to_unix_time(epoch), 0);
    EXPECT_EQ(
        util::filetime_to_unix_time(util::filetime_from_ticks(kEpoch + 17094 * 864000000000ull + 9999999)),
        17094 * 86400);
    const FILETIME copy(epoch);
    EXPECT_EQ(copy, epoch);
    const FILETIME zero;
    EXPECT_EQ(util::filetime_to_ticks(zero), 0u);
}

TEST(FileTime, OrderIsThatOfTheTickCounts) {
    EXPECT_TRUE(Halves(4294967295u, 0) < Halves(0, 1));
    EXPECT_FALSE(Halves(0, 1) < Halves(4294967295u, 0));
    EXPECT_TRUE(Halves(0, 1) > Halves(4294967295u, 0));
    EXPECT_TRUE(Halves(5, 7) <= Halves(5, 7));
    EXPECT_FALSE(Halves(5, 7) < Halves(5, 7));
    EXPECT_TRUE(Halves(5, 7) == Halves(5, 7));
    EXPECT_FALSE(Halves(5, 7) == Halves(7, 5));
    EXPECT_TRUE(Halves(2147483648u, 3) > Halves(1, 3));  // the halves are unsigned
}

TEST(FileTime, ArithmeticWorksOnTicksAndWraps) {
    FILETIME time = util::filetime_from_ticks(kEpoch);
    EXPECT_EQ(&util::filetime_add_ms(time, 1), &time);
    EXPECT_EQ(util::filetime_to_ticks(time), kEpoch + 10000);
    util::filetime_sub_ms(time, 1);
    EXPECT_EQ(util::filetime_to_ticks(time), kEpoch);
    // The low half carries into the high half.
    FILETIME carry = Halves(4294967295u - 5000, 0);
    util::filetime_add_ms(carry, 1);
    EXPECT_EQ(carry.dwHighDateTime, 1u);
    EXPECT_EQ(carry.dwLowDateTime, 4999u);

    FILETIME small = util::filetime_from_ticks(5);
    util::filetime_sub_seconds(small, 1);
    EXPECT_EQ(util::filetime_to_ticks(small), uint64_t{0} - 9999995u);
}

TEST(FileTime, CurrentLocalTimeIsTheWallClockReadAsUtc) {
    const timeval now{1720000000, 123456};  // 2024-07-03, daylight saving in Berlin
    struct Case {
        const char* zone;
        int64_t offset;
    };
    const Case cases[] = {{"UTC", 0}, {"Europe/Berlin", 7200}, {"Asia/Kolkata", 19800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        scoped_time_zone_t zone(c.zone);
        FILETIME local;
        util::get_local_time_as_filetime(local, now);
        EXPECT_EQ(util::filetime_to_ticks(local),
                  kEpoch + static_cast<uint64_t>(1720000000 + c.offset) * 10000000u + 1234560u);
    }
    FILETIME system;
    util::get_system_time_as_filetime(system);
    EXPECT_GT(util::filetime_to_unix_time(system), 1700000000);
}

TEST(FileTime, ReadableTextIsDayFirstUtc) {
    EXPECT_EQ(util::filetime_to_string(util::filetime_from_ticks(kEpoch)), "1/1/1970 00:00:00");
    // 2024-03-05 07:08:09.5 UTC: no leading zeros in the date, none of the fraction.
    EXPECT_EQ(util::filetime_to_string(util::filetime_from_ticks(kEpoch + 17096224890000000ull + 5000000)),
              "5/3/2024 07:08:09");
    EXPECT_EQ(util::filetime_to_string(FILETIME()), "1/1/1601 00:00:00");
}

TEST(FileTime, PairTextRoundTrips) {
    EXPECT_EQ(util::filetime_to_pair_string(Halves(5, 7)), "7:5");
    EXPECT_EQ(util::filetime_to_pair_string(Halves(2147483648u, 30)), "30:2147483648");

    struct Case {
        const char* text;
        uint32_t high, low;
    };
    const Case cases[] = {{"7:5", 7, 5},
                          {"9", 9, 9},
                          {" 30:2147483648", 30, 2147483648u},
                          {"4294967295:0", 4294967295u, 0},
                          {"12abc:3x", 12, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FILETIME time;
        util::filetime_from_string(c.text, time);
        EXPECT_EQ(time.dwHighDateTime, c.high);
        EXPECT_EQ(time.dwLowDateTime, c.low);
    }
}

TEST(FileTime, PairTextNeverWrapsAndFailsWithoutChangingTheRecord) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"x:5", "Cannot convert string value to unsigned integer. Given string: [x]."},
        {"7:", "Cannot convert string value to unsigned integer. Given string: []."},
        {"", "Cannot convert string value to unsigned integer. Given string: []."},
        {"4294967296:1", "Unable to cast value from [m] to [j]. Value: [4294967296]"},
        {"1:18446744073709551615", "Unable to cast value from [m] to [j]. Value: [18446744073709551615]"},
        {"-1", "Unable to cast value from [m] to [j]. Value: [18446744073709551615]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FILETIME time = Halves(5, 7);
        EXPECT_EQ(first_line([&] { util::filetime_from_string(c.text, time); }), c.message);
        EXPECT_EQ(time, Halves(5, 7));
    }
}
