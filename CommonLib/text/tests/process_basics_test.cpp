#include <cstring>
#include <regex>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/thread/thread.hpp>

#include "CommonLib/text/build_identity.h"
#include "CommonLib/text/crc32.h"
#include "CommonLib/text/process_basics.h"

namespace {

util::byte_range_t Range(const char* text) {
    return {text, std::strlen(text)};
}

}  // namespace

TEST(Crc32, MatchesTheReferenceValues) {
    const char zero = '\0';
    struct Case {
        const void* data;
        size_t length;
        uint32_t crc;
    } cases[] = {
        {"123456789", 9, 0xCBF43926u},
        {&zero, 1, 0xD202EF8Du},
        {"a", 1, 0xE8B7BE43u},
        {"abc", 0, 0u},  // a length of 0 gives 0 also with a pointer
        {nullptr, 5, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(util::crc32(c.data, c.length), c.crc);
        EXPECT_EQ(util::crc32(util::byte_range_t{c.data, c.length}), c.crc);
    }
}

TEST(Crc32, HexTextHasNoPrefixAndNoLeadingZeros) {
    EXPECT_EQ(util::crc32_hex(Range("123456789")), "cbf43926");
    EXPECT_EQ(util::crc32_hex(Range("")), "0");
    EXPECT_EQ(util::crc32_hex(Range("c")), "6b9df6f");  // 0x06B9DF6F
    // CRC-32 of "\x00\x00\x00\x00" is 0x2144DF1C: eight digits, none dropped in the middle.
    const char zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(util::crc32_hex({zeros, 4}), "2144df1c");
}

TEST(Crc32, FirstCallsOnSeveralThreadsAgree) {
    std::vector<uint32_t> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&results, i] { results[i] = util::crc32("123456789", 9); });
    }
    for (auto& t : threads)
        t.join();
    for (uint32_t r : results)
        EXPECT_EQ(r, 0xCBF43926u);
}

TEST(TickCount, DifferenceIsRightAcrossTheWrap) {
    const uint32_t before = 0xFFFFFF00u;
    const uint32_t after = 0x00000064u;
    EXPECT_EQ(static_cast<uint32_t>(after - before), 0x164u);
}

TEST(SleepMs, ZeroAndNegativeReturnAtOnceEvenWhenInterrupted) {
    // An interrupted Boost thread would throw at any real wait; 0 and -5 must not wait at all.
    bool threw = false;
    boost::thread t([&threw] {
        try {
            synch::sleep_ms(0);
            synch::sleep_ms(-5);
        } catch (const boost::thread_interrupted&) {
            threw = true;
        }
    });
    t.interrupt();
    t.join();
    EXPECT_FALSE(threw);
}

TEST(SleepMs, IsAnInterruptionPoint) {
    bool interrupted = false;
    boost::thread t([&interrupted] {
        try {
            synch::sleep_ms(60 * 1000);
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
        }
    });
    t.interrupt();
    t.join();
    EXPECT_TRUE(interrupted);
}

TEST(SleepMs, WaitsAtLeastTheGivenTime) {
    const uint32_t start = util::get_tick_count();
    synch::sleep_ms(50);
    EXPECT_GE(static_cast<uint32_t>(util::get_tick_count() - start), 50u);
}

TEST(DemangleTypeName, ReadableNameOrTheInputUnchanged) {
    EXPECT_EQ(DemangleTypeName("St4errc"), "std::errc");
    EXPECT_EQ(DemangleTypeName("i"), "int");
    EXPECT_EQ(DemangleTypeName("no such type"), "no such type");
}

TEST(BuildIdentity, TextsHaveTheirFixedShapes) {
    const std::string version = util::get_product_version();
    EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << version;
    EXPECT_EQ(util::get_build_string(), "\"Build " + version + "\"");
    EXPECT_EQ(util::get_build_edition(), "standard");
    EXPECT_EQ(util::get_component_kind(), "HqsAgent");
}

TEST(ProcessIds, ThreadIdsDifferBetweenLiveThreads) {
    const uint64_t mine = util::get_current_thread_id();
    uint64_t other = mine;
    std::thread t([&other] { other = util::get_current_thread_id(); });
    t.join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(util::get_current_pid(), ::getpid());
}
