// The throttling context and the throttled device on a clock the tests drive: a sleep moves the
// clock on, so the chunks, the sleeps and the statistics are exact.
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/closeable_dev.h"
#include "network/network_trottling_ctx.h"
#include "network/throttled_io_dev.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using test_support::what_of;

// The functions that clock() hands out capture this object's address, so it must stay in place for
// as long as a throttling context uses them.
struct manual_clock_t {
    // 4096 ms short of the wrap to 0: with sleeps of 500 ms the ninth one crosses it. Elapsed time
    // therefore comes out right only as an unsigned 32-bit difference.
    uint32_t now = 0xFFFFF000u;  // wraps during the longer transfers
    std::vector<int32_t> sleeps;
    std::function<void()> on_sleep;

    io::throttling_clock_t clock() {
        return {[this] { return now; },
                [this](int32_t ms) {
                    sleeps.push_back(ms);
                    now += static_cast<uint32_t>(ms);
                    // Runs after the sleep is recorded and the time has moved, so a limit changed
                    // here takes effect at the end of the sleep, before the next chunk is sized.
                    if (on_sleep) {
                        on_sleep();
                    }
                }};
    }
    int64_t slept() const { return std::accumulate(sleeps.begin(), sleeps.end(), int64_t(0)); }
};

// Takes or gives every request whole and records its size; the call `fail_at` (from 0) throws.
class recording_dev_t : public io::io_dev_t, public io::closeable_dev_t {
public:
    uint64_t read(void*, uint64_t size) override { return record(reads, size); }
    uint64_t write(const void*, uint64_t size) override { return record(writes, size); }
    void close() override { ++closes; }

    std::vector<uint64_t> reads;
    std::vector<uint64_t> writes;
    int fail_at = -1;
    int closes = 0;

private:
    // Reads and writes share one call index. A failing call throws before it is recorded, so the
    // index does not move and the next call fails too until fail_at changes.
    uint64_t record(std::vector<uint64_t>& calls, uint64_t size) {
        if (static_cast<int>(reads.size() + writes.size()) == fail_at) {
            throw exc::runtime_exc_t("Device failed.");
        }
        calls.push_back(size);
        return size;
    }
};

// The order of the members matters: context_ is built from functions that point into clock_, and
// throttled_ from device_ and context_, so each must be declared after what it uses.
class ThrottlingTest : public testing::Test {
protected:
    manual_clock_t clock_;
    boost::shared_ptr<io::CNetworkTrottlingCtx> context_ =
        boost::make_shared<io::CNetworkTrottlingCtx>(clock_.clock());
    boost::shared_ptr<recording_dev_t> device_ = boost::make_shared<recording_dev_t>();
    io::CThrottledIoDev throttled_{device_, context_};
    std::vector<char> buffer_ = std::vector<char>(1 << 20);

    // The starting values are ones that an idle or unlimited channel must not report, so an output
    // that GetStatistics leaves unwritten shows up in those checks.
    struct statistics_t {
        bool read_throttled = true;
        bool write_throttled = true;
        double read_kibps = -1;
        double write_kibps = -1;
    };
    statistics_t statistics() {
        statistics_t s;
        context_->GetStatistics(s.read_throttled, s.write_throttled, s.read_kibps, s.write_kibps);
        return s;
    }
};

TEST_F(ThrottlingTest, WithoutALimitEachRequestIsOneDeviceCallAndOnlyCounted) {
    const statistics_t idle = statistics();
    EXPECT_FALSE(idle.read_throttled || idle.write_throttled);
    EXPECT_EQ(idle.read_kibps, 0);
    EXPECT_EQ(idle.write_kibps, 0);

    EXPECT_EQ(throttled_.write(buffer_.data(), buffer_.size()), buffer_.size());
    EXPECT_EQ(throttled_.read(buffer_.data(), 4096), 4096u);
    // An empty write returns 0 without reaching the device: the list checked below holds just the
    // one large write.
    EXPECT_EQ(throttled_.write(buffer_.data(), 0), 0u);
    EXPECT_EQ(device_->writes, std::vector<uint64_t>{1u << 20});
    EXPECT_EQ(device_->reads, std::vector<uint64_t>{4096});
    EXPECT_TRUE(clock_.sleeps.empty());

    // A query in the same millisecond as the traffic counts one millisecond.
    const statistics_t at_once = statistics();
    // 1024 KiB over the one counted millisecond is 1,024,000 KiB/s; the 4 KiB read gives 4000 in
    // the same way.
    EXPECT_EQ(at_once.write_kibps, 1024.0 * 1000);
    EXPECT_EQ(at_once.read_kibps, 4.0 * 1000);
    EXPECT_FALSE(at_once.write_throttled);

    // Each query starts a new period. Only these 512 KiB count over the next 2000 ms, giving 256
    // KiB/s; had the first mebibyte stayed in the sum, the result would be 768.
    throttled_.write(buffer_.data(), 512 * 1024);
    clock_.now += 2000;
    const statistics_t later = statistics();
    EXPECT_EQ(later.write_kibps, 256);
    EXPECT_FALSE(later.write_throttled);
    EXPECT_EQ(later.read_kibps, 0);
}

TEST_F(ThrottlingTest, AtOneHundredKiBPerSecondAMebibyteGoesInHalfSecondChunks) {
    // The limit is in KiB per second: 100 is 102400 bytes a second, so half a second's worth is a
    // chunk of 51200 bytes.
    context_->SetWriteLimit(100);
    EXPECT_EQ(context_->GetWriteLimit(), 100);
    EXPECT_EQ(throttled_.write(buffer_.data(), buffer_.size()), buffer_.size());
    // 20 whole chunks and the last 24576 bytes; each chunk sleeps off its time at the rate.
    std::vector<uint64_t> chunks(20, 51200);
    chunks.push_back(24576);
    EXPECT_EQ(device_->writes, chunks);
    std::vector<int32_t> sleeps(20, 500);
    // 24576 bytes at 102400 bytes a second take 0.24 s, so the short last chunk sleeps 240 ms and
    // not a full half second.
    sleeps.push_back(240);
    EXPECT_EQ(clock_.sleeps, sleeps);
    EXPECT_EQ(clock_.slept(), 10240);
    const statistics_t s = statistics();
    EXPECT_TRUE(s.write_throttled);
    // 1024 KiB over 10240 ms is exactly 100. The clock wrapped during this transfer, so the figure
    // also checks the elapsed time across the wrap.
    EXPECT_EQ(s.write_kibps, 100);

    // The read direction has its own limit.
    context_->SetReadLimit(100);
    EXPECT_EQ(context_->LimitReadChunk(1 << 20), 51200u);
    // A request smaller than half a second's worth is not rounded up, and a limit of 0 means no
    // limit, so the whole request comes back.
    EXPECT_EQ(context_->LimitReadChunk(100), 100u);
    context_->SetReadLimit(0);
    EXPECT_EQ(context_->LimitReadChunk(1 << 20), 1u << 20);
}

TEST_F(ThrottlingTest, ALimitSetDuringASleepTakesEffectForTheNextChunk) {
    context_->SetWriteLimit(100);
    // The hook lifts the limit within the first sleep. The remaining 997376 bytes then go in one
    // device call with no sleep after it, which shows that the limit is read again for each chunk.
    clock_.on_sleep = [this] { context_->SetWriteLimit(0); };
    throttled_.write(buffer_.data(), buffer_.size());
    EXPECT_EQ(device_->writes, (std::vector<uint64_t>{51200, (1u << 20) - 51200}));
    EXPECT_EQ(clock_.sleeps, std::vector<int32_t>{500});
}

TEST_F(ThrottlingTest, ARateBelowTwoBytesPerSecondStillMovesOneByteAChunk) {
    // This is one byte a second, so half a second's worth is less than a byte. Without a minimum
    // chunk of one byte the transfer would never advance.
    context_->SetWriteLimit(1.0 / 1024);
    EXPECT_EQ(throttled_.write(buffer_.data(), 3), 3u);
    EXPECT_EQ(device_->writes, (std::vector<uint64_t>{1, 1, 1}));
}

TEST_F(ThrottlingTest, AFailingDeviceCallPassesWithTheTraceLineAndIsNotCounted) {
    context_->SetWriteLimit(100);
    device_->fail_at = 2;
    EXPECT_EQ(what_of([&] { throttled_.write(buffer_.data(), buffer_.size()); }),
              "Device failed.\n--tr:Failed to write data into throttled device.");
    EXPECT_EQ(device_->writes, (std::vector<uint64_t>{51200, 51200}));
    // The two good chunks slept 500 ms each and this adds 1000. The failed chunk adds neither
    // bytes nor a sleep, so 100 KiB over 2000 ms gives 50 KiB/s.
    clock_.now += 1000;
    EXPECT_EQ(statistics().write_kibps, 100 * 1000.0 / 2000);  // two chunks over the 2000 ms

    // The device still has two recorded calls, so the next one, now a read, has index 2 and fails.
    device_->fail_at = 2;
    EXPECT_EQ(what_of([&] { throttled_.read(buffer_.data(), 10); }),
              "Device failed.\n--tr:Failed to read data from throttled device.");
}

TEST_F(ThrottlingTest, SecondaryLimitsAndClosingTheWrappedDevice) {
    EXPECT_FALSE(context_->IsSecondaryLimited());
    context_->SetSecondaryReadLimit(5);
    EXPECT_TRUE(context_->IsSecondaryLimited());
    // Either direction alone makes the channel limited, so the read limit is cleared first to let
    // the write limit be tested by itself.
    context_->SetSecondaryReadLimit(0);
    context_->SetSecondaryWriteLimit(5);
    EXPECT_TRUE(context_->IsSecondaryLimited());
    // The secondary channel is given the bare device, not throttled_, so the primary limits play
    // no part. At 5 KiB/s half a second is 2560 bytes, hence two equal chunks.
    EXPECT_EQ(context_->WriteSecondary(device_, buffer_.data(), 5 * 1024), 5u * 1024);
    EXPECT_EQ(device_->writes, (std::vector<uint64_t>{2560, 2560}));
    bool read_throttled = true;
    bool write_throttled = false;
    double read_kibps = -1;
    double write_kibps = -1;
    context_->GetSecondaryStatistics(read_throttled, write_throttled, read_kibps, write_kibps);
    EXPECT_TRUE(write_throttled);
    EXPECT_EQ(read_kibps, 0);
    EXPECT_FALSE(statistics().write_throttled);  // the primary channel saw nothing

    // Closing is passed on every time; the wrapper does not remember that it has already closed
    // the device.
    throttled_.close();
    throttled_.close();
    EXPECT_EQ(device_->closes, 2);

    // A device without the close capability stays open, with close_dev's line.
    class plain_dev_t : public io::io_dev_t {
        uint64_t read(void*, uint64_t size) override { return size; }
        uint64_t write(const void*, uint64_t size) override { return size; }
    };
    io::CThrottledIoDev over_plain(boost::make_shared<plain_dev_t>(), context_);
    // The capture has to exist before the close to catch its line. The type logged is the
    // io::io_dev_t interface, not plain_dev_t.
    test_support::log_capture_t capture;
    over_plain.close();
    EXPECT_EQ(capture.bodies(),
              "dmn      | IO device does not support close method. Type: [N2io8io_dev_tE]\n");
}

}  // namespace
