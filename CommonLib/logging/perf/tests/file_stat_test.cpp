#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/perf/file_stat.h"
#include "CommonLib/logging/perf/tests/perf_test_support.h"

namespace {

using perf::stat::CFileStatCollection;
using perf::stat::kNoTime;
using test_support::bytes_t;
using test_support::payload_t;

perf::stat::event_ptr_t event(uint32_t id, uint64_t tick, const bytes_t& payload, int32_t thread = 1) {
    perf::record_header_t header;
    header.time = tick;
    header.event_id = id;
    header.thread_hash = static_cast<uint32_t>(thread);
    header.length = static_cast<uint32_t>(payload.size());
    return boost::make_shared<perf::CPerfEvent>(header, payload.data(), payload.size());
}

constexpr uint32_t kSeekEnter = 257, kSeekExit = 258, kReadEnter = 259, kReadExit = 260, kWriteEnter = 261,
                   kWriteExit = 262, kFlushEnter = 263, kFlushExit = 264, kAsyncEnter = 267, kAsyncExit = 268,
                   kAsyncError = 269, kPreallocEnter = 272, kPreallocExit = 273, kOpened = 516;

TEST(FileStatCollection, ReadCountsTicksAndBytesOfItsEnterOnce) {
    CFileStatCollection files;
    files.OnEvent(event(kReadEnter, 1000, payload_t().i32(7).i32(4096)));
    files.OnEvent(event(kReadExit, 1500, payload_t().i32(7)));
    files.OnEvent(event(kReadExit, 1600, payload_t().i32(7)));  // no pending enter any more
    ASSERT_EQ(files.GetFileThreadStats().size(), 1u);
    const auto& entry = *files.GetFileThreadStats().front();
    EXPECT_EQ(entry.GetReadTicks(), 500u);
    EXPECT_EQ(entry.GetBytesRead(), 4096u);
    EXPECT_EQ(entry.GetFirstTime(), 1000u);
    EXPECT_EQ(entry.GetLastTime(), 1600u);
}

TEST(FileStatCollection, EachKindCountsFromItsOwnEnter) {
    struct case_t {
        const char* name;
        uint32_t enter, exit;
        uint64_t (perf::stat::CFilePerThreadStat::*counter)() const;
        uint64_t after_second_exit;  // a second exit at 1600 without a new enter
    };
    const case_t cases[] = {
        {"seek", kSeekEnter, kSeekExit, &perf::stat::CFilePerThreadStat::GetSeekTicks, 500},
        {"write", kWriteEnter, kWriteExit, &perf::stat::CFilePerThreadStat::GetWriteTicks, 1100},
        {"preallocate", kPreallocEnter, kPreallocExit, &perf::stat::CFilePerThreadStat::GetPreallocateTicks,
         1100},
        {"read async", kAsyncEnter, kAsyncExit, &perf::stat::CFilePerThreadStat::GetReadTicks, 500},
        {"read async (err)", kAsyncEnter, kAsyncError, &perf::stat::CFilePerThreadStat::GetReadTicks, 500},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        CFileStatCollection files;
        files.OnEvent(event(c.enter, 1000, payload_t().i32(7).i32(10)));
        files.OnEvent(event(c.exit, 1500, payload_t().i32(7)));
        const auto& entry = *files.GetFileThreadStats().front();
        EXPECT_EQ((entry.*c.counter)(), 500u);
        files.OnEvent(event(c.exit, 1600, payload_t().i32(7)));
        EXPECT_EQ((entry.*c.counter)(), c.after_second_exit);
    }
}

TEST(FileStatCollection, FlushOnlyWidensTheSpanAndEqualTicksAddNothing) {
    CFileStatCollection files;
    files.OnEvent(event(kFlushEnter, 100, payload_t().i32(7)));
    files.OnEvent(event(kFlushExit, 400, payload_t().i32(7)));
    files.OnEvent(event(kSeekEnter, 500, payload_t().i32(7).u64(0)));
    files.OnEvent(event(kSeekExit, 500, payload_t().i32(7)));
    files.OnEvent(event(kSeekExit, 900, payload_t().i32(7)));  // the seek's enter was used up
    const auto& entry = *files.GetFileThreadStats().front();
    EXPECT_EQ(entry.GetSeekTicks(), 0u);
    EXPECT_EQ(entry.GetReadTicks() + entry.GetWriteTicks() + entry.GetPreallocateTicks(), 0u);
    EXPECT_EQ(entry.GetFirstTime(), 100u);
    EXPECT_EQ(entry.GetLastTime(), 900u);
}

TEST(FileStatCollection, NegativeByteCountLowersBytesRead) {
    CFileStatCollection files;
    files.OnEvent(event(kReadEnter, 10, payload_t().i32(7).i32(-1)));
    files.OnEvent(event(kReadExit, 20, payload_t().i32(7)));
    EXPECT_EQ(files.GetFileThreadStats().front()->GetBytesRead(), ~uint64_t{0});
}

TEST(FileStatCollection, OneEntryPerFileAndThread) {
    CFileStatCollection files;
    files.OnEvent(event(kSeekEnter, 10, payload_t().i32(7).u64(0), 1));
    files.OnEvent(event(kSeekEnter, 10, payload_t().i32(7).u64(0), 2));
    files.OnEvent(event(kSeekEnter, 10, payload_t().i32(8).u64(0), 1));
    files.OnEvent(event(kSeekExit, 20, payload_t().i32(7), 1));
    ASSERT_EQ(files.GetFileThreadStats().size(), 3u);
    const auto selection = files.SelectByThread(1);
    ASSERT_EQ(selection.GetEntries().size(), 2u);
    EXPECT_EQ(selection.GetEntries()[0]->GetFileId(), 7);
    EXPECT_EQ(selection.GetEntries()[1]->GetFileId(), 8);
    EXPECT_EQ(selection.SumSeekTicks(), 10u);
}

TEST(FileStatCollection, LaterOpeningNamesTheFileAndOtherOpenEventsDoNothing) {
    CFileStatCollection files;
    files.OnEvent(event(kOpened, 1, payload_t().i32(7).text("/a")));
    files.OnEvent(event(kOpened, 2, payload_t().i32(7).text("/b")));
    files.OnEvent(event(513, 3, payload_t().text("/c")));
    files.OnEvent(event(515, 3, payload_t().text("/c")));
    ASSERT_EQ(files.GetFiles().size(), 1u);
    EXPECT_EQ(files.FindFileStat(7)->GetPath(), "/b");
    EXPECT_FALSE(files.FindFileStat(8));
    EXPECT_TRUE(files.GetFileThreadStats().empty());
}

TEST(FileStatCollection, EventWithWrongArgumentsRaisesAndChangesNothing) {
    CFileStatCollection files;
    EXPECT_THROW(files.OnEvent(event(kSeekEnter, 1, payload_t().text("7"))), std::exception);
    EXPECT_THROW(files.OnEvent(event(kOpened, 1, payload_t().i32(7).i32(1))), std::exception);
    EXPECT_TRUE(files.GetFileThreadStats().empty());
    EXPECT_TRUE(files.GetFiles().empty());

    files.OnEvent(event(kReadEnter, 10, payload_t().i32(7)));  // no byte count
    EXPECT_THROW(files.OnEvent(event(kReadExit, 20, payload_t().i32(7))), std::exception);
    const auto& entry = *files.GetFileThreadStats().front();
    EXPECT_EQ(entry.GetReadTicks(), 0u);
    EXPECT_EQ(entry.GetLastTime(), 10u);
}

TEST(FileStatSelection, StartsAtTheEarliestFirstTimeLessBackwardSteps) {
    CFileStatCollection files;
    files.OnEvent(event(kSeekEnter, 100, payload_t().i32(7).u64(0)));
    files.OnEvent(event(kSeekEnter, 50, payload_t().i32(7).u64(0)));
    files.OnEvent(event(kSeekEnter, 200, payload_t().i32(7).u64(0)));
    files.OnEvent(event(kSeekEnter, 120, payload_t().i32(8).u64(0)));
    const auto& entry = *files.GetFileThreadStats().front();
    EXPECT_EQ(entry.GetFirstTime(), 100u);
    EXPECT_EQ(entry.GetLastTime(), 200u);
    EXPECT_EQ(entry.GetBackwardSteps(), 50u);
    const auto selection = files.SelectByThread(1);
    EXPECT_EQ(selection.GetStartTime(), 50u);
    EXPECT_EQ(selection.GetEndTime(), 200u);

    const auto empty = files.SelectByThread(-1);
    EXPECT_EQ(empty.GetStartTime(), kNoTime);
    EXPECT_EQ(empty.GetEndTime(), kNoTime);
}

}  // namespace
