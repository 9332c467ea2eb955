/*
 * Checks a time value that pairs a UTC instant in seconds with a local offset, through the ways to
 * build it: from a local or a UTC reading, from a UTC and local pair, from seconds plus offset,
 * and from the current time. Where the offset comes from the process time zone, a scoped guard
 * sets that zone before the values are built. Passing a fixed "now" keeps the expected offsets
 * repeatable across seasons.
 */
#include <cstdint>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "CommonLib/text/date_time.h"
#include "CommonLib/text/date_time_ex.h"
#include "CommonLib/text/tests/time_test_support.h"

using plug_common::CDateTimeEx;
using test_support::scoped_time_zone_t;

namespace {

const time_t kJanuary15Noon = 1705320000;  // 2024-01-15 12:00:00 as seconds
const time_t kJuly15Noon = 1721044800;     // 2024-07-15 12:00:00 as seconds

std::string clock_text(const util::CDateTime& t) {
    return t.ToString("%Y-%m-%d %H:%M:%S");
}

}  // namespace

TEST(CDateTimeEx, DefaultAndInvalidTimesAreNotSet) {
    scoped_time_zone_t zone("EET-2");
    const CDateTimeEx none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GetUtcTime().GetUnixTime(), 0);
    EXPECT_EQ(none.GetLocalTime().GetUnixTime(), 0);
    EXPECT_FALSE(none.GetLocalTime().IsValid());

    // One second before 1900 began. Such a time counts as not set, just like a default one.
    const util::CDateTime before1900(static_cast<time_t>(-2208988801));
    // One unset half is enough to clear a pair: the valid half is dropped too, and the offset
    // reads 0 rather than the zone's 7200.
    for (const CDateTimeEx& value : {CDateTimeEx(util::CDateTime(), CDateTimeEx::time_kind_t::kLocal),
                                     CDateTimeEx(before1900, CDateTimeEx::time_kind_t::kUtc),
                                     CDateTimeEx(util::CDateTime(kJanuary15Noon), util::CDateTime()),
                                     CDateTimeEx(util::CDateTime(), util::CDateTime(kJanuary15Noon))}) {
        EXPECT_EQ(value.GetUtcSeconds(), 0);
        EXPECT_EQ(value.GetOffsetSeconds(), 0);
    }
}

TEST(CDateTimeEx, LocalTimeIsUtcPlusTheOffsetOfItsZone) {
    scoped_time_zone_t zone("EET-2");  // UTC+02:00 all year
    const util::CDateTime localNoon(kJanuary15Noon);
    // The second value takes its offset at a July instant. This zone has no summer time, so both
    // give 12:00 - 2 h = 10:00 UTC.
    for (const CDateTimeEx& value : {CDateTimeEx(localNoon, CDateTimeEx::time_kind_t::kLocal),
                                     CDateTimeEx(localNoon, CDateTimeEx::time_kind_t::kLocal, kJuly15Noon)}) {
        EXPECT_TRUE(value.IsValid());
        EXPECT_EQ(clock_text(value.GetUtcTime()), "2024-01-15 10:00:00");
        EXPECT_EQ(value.GetOffsetSeconds(), 7200);
        EXPECT_EQ(clock_text(value.GetLocalTime()), "2024-01-15 12:00:00");
    }

    const CDateTimeEx fromUtc(util::CDateTime(kJanuary15Noon), CDateTimeEx::time_kind_t::kUtc);
    EXPECT_EQ(fromUtc.GetUtcSeconds(), kJanuary15Noon);
    EXPECT_EQ(clock_text(fromUtc.GetLocalTime()), "2024-01-15 14:00:00");

    // The offset of a pair is local minus UTC, here -12600 s or 3 h 30 min behind, even though the
    // zone in force is at +7200.
    const CDateTimeEx pair(util::CDateTime(kJanuary15Noon), util::CDateTime(kJanuary15Noon - 12600));
    EXPECT_EQ(pair.GetUtcSeconds(), kJanuary15Noon);
    EXPECT_EQ(pair.GetOffsetSeconds(), -12600);

    const CDateTimeEx now = CDateTimeEx::Now(kJanuary15Noon);
    EXPECT_EQ(now.GetUtcSeconds(), kJanuary15Noon);
    EXPECT_EQ(now.GetOffsetSeconds(), 7200);
    // This value reads the real clock, so its instant can't be compared with a constant; its
    // offset can.
    const CDateTimeEx current(CDateTimeEx::kCurrentTime);
    EXPECT_TRUE(current.IsValid());
    EXPECT_EQ(current.GetOffsetSeconds(), 7200);
}

TEST(CDateTimeEx, OffsetIsThatOfTheMomentOfConstruction) {
    struct Case {
        const char* zone;
        // Seconds east of UTC. POSIX zone strings count the other way: IST-5:30 lies 5 * 3600 + 30
        // * 60 = 19800 ahead, and 3:30 gives -12600.
        int64_t offset;
    } const cases[] = {{"IST-5:30", 19800}, {"<-0330>3:30", -12600}, {"UTC", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        scoped_time_zone_t zone(c.zone);
        EXPECT_EQ(GetLocalUtcOffsetSeconds(kJanuary15Noon), c.offset);
        EXPECT_EQ(CDateTimeEx::Now(kJanuary15Noon).GetOffsetSeconds(), c.offset);
    }

    // Made in winter from a local summer time: the winter offset, so the UTC time is one hour
    // off the summer reading.
    scoped_time_zone_t zone("Europe/Berlin");
    const CDateTimeEx summer(util::CDateTime(kJuly15Noon), CDateTimeEx::time_kind_t::kLocal, kJanuary15Noon);
    EXPECT_EQ(summer.GetOffsetSeconds(), 3600);
    EXPECT_EQ(clock_text(summer.GetUtcTime()), "2024-07-15 11:00:00");
    // The same reading with a July reference gets the summer offset, so the reference moment
    // decides and not the date being converted.
    EXPECT_EQ(CDateTimeEx(util::CDateTime(kJuly15Noon), CDateTimeEx::time_kind_t::kLocal, kJuly15Noon)
                  .GetOffsetSeconds(),
              7200);
}

TEST(CDateTimeEx, ComparesAndMovesByUtcSecondsAlone) {
    // One instant seen from two zones: neither value orders before the other, and their difference
    // is 0.
    const CDateTimeEx east(kJanuary15Noon, 7200);
    const CDateTimeEx west(kJanuary15Noon, -12600);
    EXPECT_FALSE(east < west);
    EXPECT_FALSE(east > west);
    EXPECT_EQ(east - west, 0);

    // Adding seconds moves the instant and carries the offset along unchanged.
    const CDateTimeEx later = east + 3600;
    EXPECT_EQ(later.GetUtcSeconds(), kJanuary15Noon + 3600);
    EXPECT_EQ(later.GetOffsetSeconds(), 7200);
    EXPECT_TRUE(east < later);
    EXPECT_TRUE(later > west);
    EXPECT_EQ(later - west, 3600);
    EXPECT_EQ(west - later, -3600);
    EXPECT_EQ(later.ToPair().utcSeconds, kJanuary15Noon + 3600);
}
