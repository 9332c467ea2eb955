/*
 * Samples the random number and byte helpers: draws must stay inside their half-open range, a
 * range of one value must give that value, and a byte fill must return 0.
 */
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/streams/random_number.h"

namespace {

TEST(RandomNumber, DrawsStayInTheirHalfOpenRange) {
    std::set<int32_t> seen;
    for (int i = 0; i < 20000; ++i) {
        const int32_t jitter = GetRandomNumber(0, 300);
        ASSERT_GE(jitter, 0);
        ASSERT_LT(jitter, 300);
        const int32_t small = GetRandomNumber(5);
        ASSERT_GE(small, 0);
        ASSERT_LT(small, 5);
        seen.insert(small);
        const int32_t negative = GetRandomNumber(-10, -7);
        ASSERT_GE(negative, -10);
        ASSERT_LT(negative, -7);
        const uint64_t wide = GetRandomNumber(uint64_t{1} << 40, (uint64_t{1} << 40) + 3);
        ASSERT_GE(wide, uint64_t{1} << 40);
        ASSERT_LT(wide, (uint64_t{1} << 40) + 3);
    }
    // All of 0 to 4 must turn up. A uniform draw misses one in 20000 tries with a chance of about
    // 5 * 0.8^20000, practically zero.
    EXPECT_EQ(seen.size(), 5u);
}

TEST(RandomNumber, ARangeOfOneGivesItsStart) {
    // 2147483646 is the largest start possible here: a + 1 is then INT32_MAX, and one more would
    // overflow.
    for (const int32_t a : {0, 41, -5, 2147483646}) {
        SCOPED_TRACE(a);
        EXPECT_EQ(GetRandomNumber(a, a + 1), a);
    }
    EXPECT_EQ(GetRandomNumber(uint64_t{7}, uint64_t{8}), 7u);
    EXPECT_EQ(GetRandomNumber(1), 0);
}

TEST(RandomBytes, FillsEveryByteValueAndNothingForLengthZero) {
    unsigned char untouched = 0xA5;
    EXPECT_EQ(FillRandomBytes(&untouched, 0), 0);
    EXPECT_EQ(untouched, 0xA5);

    std::vector<unsigned char> bytes(16384);
    EXPECT_EQ(FillRandomBytes(bytes.data(), bytes.size()), 0);
    // 16384 uniform draws miss one of the 256 values with a chance of about 1e-25.
    EXPECT_EQ(std::set<unsigned char>(bytes.begin(), bytes.end()).size(), 256u);
}

}  // namespace
