#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include "CommonLib/streams/bufs_pool.h"
#include "CommonLib/threads/singleton_exc.h"
#include "CommonLib/threads/singleton_manager.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using io::block::bufs_pool_t;
using block_ptr_t = bufs_pool_t::block_ptr_t;

constexpr uint64_t kKiB = 1024;

// The clock and the memory reading of a growth decision, set by the test.
struct fake_environment_t {
    uint32_t now_ms = 5000;
    uint64_t available_mb = 8192;
    int memory_readings = 0;

    bufs_pool_t::environment_t get() {
        return bufs_pool_t::environment_t{[this] { return now_ms; },
                                          [this] {
                                              ++memory_readings;
                                              return available_mb;
                                          }};
    }
};

block_ptr_t Block(uint64_t size) {
    return boost::make_shared<cnt::array_t<char>>(size);
}

// Fills a default pool with `count` returned blocks of `size` bytes.
void Fill(bufs_pool_t& pool, uint64_t count, uint64_t size) {
    for (uint64_t i = 0; i < count; ++i) {
        pool.return_buffer(Block(size));
    }
}

// Requests that no pooled block of 64 KiB fits, `count` times.
void Miss(bufs_pool_t& pool, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        pool.get_buffer(128 * kKiB);
    }
}

}  // namespace

TEST(BufsPool, RequestsAndBlocksOutsideTheLimitsBypassThePool) {
    fake_environment_t env;
    bufs_pool_t pool(env.get());
    const block_ptr_t small = pool.get_buffer(1000);
    EXPECT_EQ(small->size(), 1000u);
    pool.return_buffer(small);
    const bufs_pool_t::stats_t stats = pool.get_stats();
    EXPECT_EQ(stats.pooled_count, 0u);
    EXPECT_EQ(stats.hits, 0u);
    EXPECT_EQ(stats.misses, 0u);

    // At the upper limit a request may be served, but such a block is never taken in.
    bufs_pool_t narrow(17, 1024, 4096, env.get());
    narrow.return_buffer(Block(4096));
    narrow.return_buffer(Block(1023));
    EXPECT_EQ(narrow.get_total_size(), 0u);
    narrow.return_buffer(Block(4095));
    narrow.return_buffer(Block(1024));
    EXPECT_EQ(narrow.get_total_size(), 4095u + 1024u);
}

TEST(BufsPool, SmallestFittingBlockIsAHitAndKeepsItsBytes) {
    fake_environment_t env;
    bufs_pool_t pool(env.get());
    const block_ptr_t mib = Block(1024 * kKiB);
    std::memcpy(mib->data(), "left", 4);
    pool.return_buffer(mib);
    pool.return_buffer(Block(2048 * kKiB));

    const block_ptr_t served = pool.get_buffer(100000);
    EXPECT_EQ(served, mib);
    EXPECT_EQ(served->size(), 1024 * kKiB);
    EXPECT_EQ(std::string(served->data(), 4), "left");
    EXPECT_EQ(pool.get_stats().hits, 1u);
    EXPECT_EQ(pool.get_stats().pooled_count, 1u);

    // Exact requests take only a block of that capacity.
    EXPECT_NE(pool.get_buffer_exact(100000), served);
    EXPECT_EQ(pool.get_buffer_exact(2048 * kKiB)->size(), 2048 * kKiB);
    EXPECT_EQ(pool.get_stats().pooled_count, 0u);

    const block_ptr_t copy = pool.get_buffer_copy(5, "abcde");
    EXPECT_EQ(std::string(copy->begin(), copy->end()), "abcde");
}

TEST(BufsPool, FullPoolDropsSmallerBlocksAndEvictsItsSmallestForLargerOnes) {
    fake_environment_t env;
    bufs_pool_t pool(env.get());
    Fill(pool, 17, 128 * kKiB);
    pool.return_buffer(Block(64 * kKiB));
    EXPECT_EQ(pool.get_total_size(), 17 * 128 * kKiB);
    pool.return_buffer(Block(256 * kKiB));
    EXPECT_EQ(pool.get_total_size(), 16 * 128 * kKiB + 256 * kKiB);
    EXPECT_EQ(pool.get_stats().pooled_count, 17u);
}

TEST(BufsPool, MissesAreCountedOnlyWhileThePoolIsFull) {
    fake_environment_t env;
    bufs_pool_t pool(env.get());
    Miss(pool, 3);
    EXPECT_EQ(pool.get_stats().misses, 0u);
    Fill(pool, 17, 64 * kKiB);
    Miss(pool, 3);
    EXPECT_EQ(pool.get_stats().misses, 3u);
}

TEST(BufsPool, GrowsWhenRaisedMissingOftenAndMemoryIsPlentiful) {
    fake_environment_t env;
    bufs_pool_t pool(env.get());
    Fill(pool, 17, 64 * kKiB);
    Miss(pool, 17);
    // The maximum equals the size: no growth, the returned block is dropped.
    pool.return_buffer(Block(64 * kKiB));
    EXPECT_EQ(pool.get_stats().size, 17u);
    EXPECT_EQ(env.memory_readings, 0);

    pool.set_max_size(100);
    {
        test_support::log_capture_t capture;
        pool.return_buffer(Block(64 * kKiB));
        EXPECT_EQ(capture.bodies(),
                  "         | [dbg] Increasing buffer pool size from 17 to 25 (mem avail: 8192 MB, hits: 0, "
                  "misses: 17)\n");
    }
    bufs_pool_t::stats_t stats = pool.get_stats();
    EXPECT_EQ(stats.size, 25u);
    EXPECT_EQ(stats.pooled_count, 18u);
    EXPECT_EQ(stats.hits, 0u);
    EXPECT_EQ(stats.misses, 0u);

    // Full again and missing again within the same second: no new memory check.
    Fill(pool, 7, 64 * kKiB);
    Miss(pool, 25);
    const int readings = env.memory_readings;
    pool.return_buffer(Block(64 * kKiB));
    EXPECT_EQ(pool.get_stats().size, 25u);
    EXPECT_EQ(env.memory_readings, readings);

    env.now_ms += 1000;
    pool.return_buffer(Block(64 * kKiB));
    stats = pool.get_stats();
    EXPECT_EQ(stats.size, 37u);  // min(63, 25 / 2, 75)
    EXPECT_EQ(stats.pooled_count, 26u);
}

TEST(BufsPool, DoesNotGrowWhereMemoryIsShortOrHitsAreMany) {
    struct Case {
        const char* name;
        uint64_t available_mb;
        uint64_t hits;
    } cases[] = {
        {"below 4096 MiB available", 4095, 0},
        {"a hundred hits per miss", 8192, 1700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_environment_t env;
        env.available_mb = c.available_mb;
        bufs_pool_t pool(env.get());
        Fill(pool, 17, 64 * kKiB);
        for (uint64_t i = 0; i < c.hits; ++i) {
            pool.return_buffer(pool.get_buffer(64 * kKiB));
        }
        Miss(pool, 17);
        pool.set_max_size(100);
        pool.return_buffer(Block(64 * kKiB));
        EXPECT_EQ(pool.get_stats().size, 17u);
    }
}

TEST(BufsPool, PoolOfOneStaysBoundedWhenItsGrowthStepIsZero) {
    fake_environment_t env;
    bufs_pool_t pool(1, 1024, 1024 * kKiB, env.get());
    pool.set_max_size(10);
    pool.return_buffer(Block(2048));
    pool.get_buffer(4096);  // a miss while full
    for (int i = 0; i < 5; ++i) {
        env.now_ms += 1000;
        pool.return_buffer(Block(2048));
    }
    EXPECT_EQ(pool.get_stats().pooled_count, 1u);
}

namespace {

// Each case starts and ends with the singleton manager not initialised.
class BufsPoolInstance : public ::testing::Test {
protected:
    void TearDown() override {
        try {
            util::CSingletonManager::Dispose();
        } catch (const std::exception&) {
            // The case left it disposed.
        }
    }
};

}  // namespace

TEST_F(BufsPoolInstance, FailsWithoutAnInitialisedManager) {
    EXPECT_EQ(
        test_support::what_of<util::CSingletonManagerIsNotInitializedExc>([] { bufs_pool_t::instance(); }),
        "Singleton manager is not initialized\n"
        "--tr:Failed to get singleton. Type: [N2io5block11bufs_pool_tE]");
}

TEST_F(BufsPoolInstance, OnePoolPerInitialisationSharedByThreads) {
    util::CSingletonManager::Initialize();
    boost::shared_ptr<bufs_pool_t> seen[2];
    std::thread first([&] { seen[0] = bufs_pool_t::instance(); });
    std::thread second([&] { seen[1] = bufs_pool_t::instance(); });
    first.join();
    second.join();
    ASSERT_TRUE(seen[0]);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(bufs_pool_t::instance(), seen[0]);
    EXPECT_EQ(bufs_pool_t::instance()->get_stats().size, 17u);

    seen[0]->return_buffer(Block(64 * kKiB));
    const boost::weak_ptr<bufs_pool_t> old = seen[0];
    seen[0].reset();
    seen[1].reset();
    util::CSingletonManager::Dispose();
    EXPECT_EQ(
        test_support::what_of<util::CSingletonManagerIsNotInitializedExc>([] { bufs_pool_t::instance(); }),
        "Singleton manager is not initialized\n"
        "--tr:Failed to get singleton. Type: [N2io5block11bufs_pool_tE]");
    util::CSingletonManager::Initialize();
    EXPECT_TRUE(old.expired());
    const boost::shared_ptr<bufs_pool_t> renewed = bufs_pool_t::instance();
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->get_stats().pooled_count, 0u);
}
