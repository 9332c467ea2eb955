#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/buffered_bin_stream.h"
#include "CommonLib/streams/buffered_io_dev.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/mem_dev.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using io::buffered_io_dev_t;
using test_support::what_of;

constexpr uint64_t kCapacity = 1048576;

// Records the size and bytes of every write; after close it refuses writes.
class recording_dev_t : public io::io_dev_t, public io::closeable_dev_t {
public:
    uint64_t read(void* buffer, uint64_t size) override {
        events.push_back("read " + std::to_string(size));
        static_cast<char*>(buffer)[0] = 'r';
        return 1;
    }
    uint64_t write(const void* buffer, uint64_t size) override {
        if (closed) {
            throw std::runtime_error("device is closed");
        }
        events.push_back("write " + std::to_string(size));
        bytes.append(static_cast<const char*>(buffer), size);
        return size;
    }
    void close() override { closed = true; }

    std::vector<std::string> events;
    std::string bytes;
    bool closed = false;
};

// The wall clock of a cache, moved by the test.
struct manual_clock_t {
    uint64_t ticks = 133540960890000000u;
    buffered_io_dev_t::clock_t get() {
        return [this](FILETIME& out) { out = util::filetime_from_ticks(ticks); };
    }
    void advance_seconds(uint64_t seconds) { ticks += seconds * 10000000u; }
};

class flush_counter_t : public io::flush_listener_t {
public:
    void on_flush() override {
        ++flushes;
        if (fail) {
            throw std::runtime_error("listener failed");
        }
    }
    int flushes = 0;
    bool fail = false;
};

using Events = std::vector<std::string>;

}  // namespace

TEST(BufferedIoDev, FullCacheGoesOutWholeAndLargerWritesBypassAnEmptyOne) {
    struct Case {
        const char* name;
        uint64_t cached_first;
        uint64_t size;
        Events events;
        uint64_t cached_after;
    } cases[] = {
        {"exactly the capacity", 0, kCapacity, {"write 1048576"}, 0},
        {"one byte more than the capacity", 0, kCapacity + 1, {"write 1048577"}, 0},
        {"capacity after 10 cached", 10, kCapacity, {"write 1048576"}, 10},
        {"small value", 0, 100, {}, 100},
        {"nothing", 0, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manual_clock_t clock;
        const auto inner = boost::make_shared<recording_dev_t>();
        buffered_io_dev_t dev(inner, kCapacity, false, clock.get());
        const std::string first(c.cached_first, 'a');
        dev.write(first.data(), first.size());
        const std::string value(c.size, 'b');
        EXPECT_EQ(dev.write(value.data(), value.size()), c.size);
        EXPECT_EQ(inner->events, c.events);
        EXPECT_EQ(dev.get_cached(), c.cached_after);
        EXPECT_EQ(dev.get_total(), inner->bytes.size());
        // The inner device saw the first bytes in order; the rest waits in the cache.
        const std::string all = first + value;
        EXPECT_EQ(inner->bytes.size() + dev.get_cached(), all.size());
        EXPECT_TRUE(inner->bytes == all.substr(0, inner->bytes.size()));
        dev.flush();  // nothing left for the destructor
    }
}

TEST(BufferedIoDev, WriteFlushesBytesOlderThan120Seconds) {
    manual_clock_t clock;
    const auto inner = boost::make_shared<recording_dev_t>();
    buffered_io_dev_t dev(inner, kCapacity, false, clock.get());
    clock.advance_seconds(119);
    dev.write("abc", 3);
    EXPECT_TRUE(inner->events.empty());
    EXPECT_FALSE(dev.is_flush_due());
    clock.advance_seconds(1);
    EXPECT_TRUE(dev.is_flush_due());
    dev.write("de", 2);
    EXPECT_EQ(inner->events, (Events{"write 5"}));
    EXPECT_EQ(inner->bytes, "abcde");
    // The flush restarted the age.
    clock.advance_seconds(119);
    dev.write("f", 1);
    EXPECT_EQ(inner->events.size(), 1u);
    dev.flush();
}

TEST(BufferedIoDev, ReadSendsTheCachedBytesFirstUnlessToldNotTo) {
    for (const bool no_flush_before_read : {false, true}) {
        SCOPED_TRACE(no_flush_before_read);
        const auto inner = boost::make_shared<recording_dev_t>();
        buffered_io_dev_t dev(inner, 64, no_flush_before_read);
        dev.write("req", 3);
        char answer = 0;
        EXPECT_EQ(dev.read(&answer, 8), 1u);
        EXPECT_EQ(answer, 'r');
        EXPECT_EQ(inner->events, no_flush_before_read ? (Events{"read 8"}) : (Events{"write 3", "read 8"}));
        dev.flush();
    }
}

TEST(BufferedIoDev, FailedFlushKeepsTheBytesForTheNextOne) {
    const auto inner = boost::make_shared<recording_dev_t>();
    buffered_io_dev_t dev(inner, 4, false);
    dev.write("ab", 2);
    inner->closed = true;
    // "cd" fills the cache, whose flush fails: the write stops there.
    EXPECT_EQ(what_of([&] { dev.write("cdef", 4); }), "device is closed");
    EXPECT_EQ(dev.get_cached(), 4u);
    EXPECT_EQ(dev.get_total(), 0u);
    inner->closed = false;
    dev.write("gh", 2);  // the full cache goes out first
    dev.flush();
    EXPECT_EQ(inner->bytes, "abcdgh");
    EXPECT_EQ(inner->events, (Events{"write 4", "write 2"}));
    EXPECT_EQ(dev.get_total(), 6u);
}

TEST(BufferedIoDev, SubscribersHearEveryFlushUntilOneFails) {
    const auto inner = boost::make_shared<recording_dev_t>();
    buffered_io_dev_t dev(inner, 64, false);
    const auto first = boost::make_shared<flush_counter_t>();
    auto gone = boost::make_shared<flush_counter_t>();
    const auto last = boost::make_shared<flush_counter_t>();
    dev.subscribe(first);
    dev.subscribe(gone);
    dev.subscribe(last);
    gone.reset();
    dev.flush();  // also with nothing cached
    EXPECT_EQ(first->flushes, 1);
    EXPECT_EQ(last->flushes, 1);

    first->fail = true;
    dev.write("x", 1);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { dev.flush(); }),
              "listener failed\n--tr:Failed to notify subscribers about flush of buffered io device cache.");
    EXPECT_EQ(last->flushes, 1);
    EXPECT_EQ(dev.get_cached(), 0u);  // emptied before the listeners ran
    EXPECT_EQ(inner->bytes, "x");
}

TEST(BufferedIoDev, CacheAwareDeviceChoosesTheCapacity) {
    class aware_dev_t : public recording_dev_t, public io::cache_aware_dev_t {
    public:
        uint64_t get_cache_size(uint64_t requested) override { return requested / 4; }
    };
    buffered_io_dev_t dev(boost::make_shared<aware_dev_t>(), 64, false);
    EXPECT_EQ(dev.get_capacity(), 16u);
}

TEST(BufferedIoDev, DestructorFlushesAndLogsWhatItCannotSend) {
    const auto inner = boost::make_shared<recording_dev_t>();
    {
        test_support::log_capture_t capture;
        {
            buffered_io_dev_t dev(inner, 64, false);
            dev.write("abc", 3);
        }
        EXPECT_EQ(capture.bodies(),
                  "srv      | TCP/IP send cache is not empty and will be cleared in destructor.\n");
        EXPECT_EQ(inner->bytes, "abc");
    }
    test_support::log_capture_t capture;
    {
        buffered_io_dev_t dev(inner, 64, false);
        dev.write("abc", 3);
        dev.close();
        EXPECT_TRUE(inner->closed);
        EXPECT_EQ(dev.get_cached(), 3u);  // close does not flush
    }
    EXPECT_EQ(capture.bodies(),
              "srv      | TCP/IP send cache is not empty and will be cleared in destructor.\n"
              "         | ERR |Failed to destroy buffered io device\n"
              "         | ERR |device is closed\n");
}

TEST(BufferedBinStream, WritesThroughItsCacheAndFlushesOnlyABufferedDevice) {
    const auto inner = boost::make_shared<recording_dev_t>();
    io::buffered_bin_stream_tt stream(inner);
    io::write_exact(stream, "abcd", 4);
    io::write_exact(stream, "ef", 2);
    EXPECT_TRUE(inner->events.empty());
    stream.flush();
    EXPECT_EQ(inner->events, (Events{"write 6"}));

    const auto cached = boost::make_shared<buffered_io_dev_t>(inner, 64, false);
    io::buffered_bin_stream_tt over_cache(cached, io::buffered_bin_stream_tt::without_cache_t());
    io::write_exact(over_cache, "g", 1);
    over_cache.flush();
    EXPECT_EQ(inner->bytes, "abcdefg");

    io::buffered_bin_stream_tt plain(boost::make_shared<io::mem_dev_tt<cnt::array_t<char>>>(),
                                     io::buffered_bin_stream_tt::without_cache_t());
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { plain.flush(); }),
              "Failed to cast binary stream device to buffered device object.");
}
