#include <cstdint>

#include <gtest/gtest.h>

#include "CommonLib/files/file_time_conversion.h"

TEST(TimevalToFiletime, CountsTicksSince1601) {
    struct Case {
        time_t seconds;
        suseconds_t microseconds;
        uint64_t ticks;
    };
    const Case cases[] = {
        {0, 0, 116444736000000000u},
        {1, 1, 116444736010000010u},
        {1709622489, 999999, 133540960899999990u},
        {-11644473600, 0, 0u},  // 1601-01-01 itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(util::timeval_to_filetime(timeval{c.seconds, c.microseconds}), c.ticks);
    }
}

TEST(UnixTimeToFiletime, CountsWholeSecondsSince1601) {
    EXPECT_EQ(util::unix_time_to_filetime(0), 116444736000000000u);
    EXPECT_EQ(util::unix_time_to_filetime(1), 116444736010000000u);
    EXPECT_EQ(util::unix_time_to_filetime(-11644473600), 0u);
}
