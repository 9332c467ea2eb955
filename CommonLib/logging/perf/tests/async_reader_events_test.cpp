// The performance events of the native asynchronous file reader, read back from a real log
// file: one around each request's way through the kernel, and none when the log did not record
// reads as the reader was made.
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/files/async_io_task.h"
#include "CommonLib/files/posix_async_file_reader.h"
#include "CommonLib/logging/perf/tests/perf_test_support.h"

namespace {

using test_support::payload_t;
using test_support::PerfLogTest;

class done_task_t : public io::disk::IAsyncIoTask {
public:
    void OnComplete() override { finish(); }
    void OnError(const std::exception&) override { finish(); }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return finished_; });
    }

private:
    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        done_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
};

class AsyncReaderEventsTest : public PerfLogTest {
protected:
    void SetUp() override {
        PerfLogTest::SetUp();
        const std::string path = folder() + "/data";
        fd_ = ::open(path.c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(fd_, 0);
        ASSERT_EQ(::write(fd_, "0123456789", 10), 10);
    }
    void TearDown() override {
        ::close(fd_);
        PerfLogTest::TearDown();
    }
    // Reads (offset, size) one request after the other through one reader.
    void read_each(const std::vector<std::pair<uint64_t, uint32_t>>& requests) {
        std::vector<char> buffer(4096);
        const auto reader = posix::MakeAsyncFileReader(fd_, 4);
        for (const auto& [offset, size] : requests) {
            const auto task = boost::make_shared<done_task_t>();
            reader->ReadAsync(offset, size, buffer.data(), task);
            task->wait();
        }
    }
    std::vector<std::pair<uint32_t, test_support::bytes_t>> events() {
        std::vector<std::pair<uint32_t, test_support::bytes_t>> result;
        for (const auto& record : flushed_records()) {
            result.emplace_back(record.header.event_id, record.payload);
        }
        return result;
    }

    int fd_ = -1;
};

TEST_F(AsyncReaderEventsTest, LogsEachSubmissionAndItsCompletionOrFailure) {
    filter().EnableGroup(0x100);
    open_log();
    read_each({{2, 4}, {0, 4096}});
    const auto args = [&](uint64_t offset, int32_t size) -> test_support::bytes_t {
        return payload_t().i32(fd_).u64(offset).i32(size);
    };
    const std::vector<std::pair<uint32_t, test_support::bytes_t>> expected = {
        {0x10B, args(2, 4)},
        {0x10C, args(2, 4)},  // whole read
        {0x10B, args(0, 4096)},
        {0x10D, args(0, 4096)},  // short read at the end of the file
    };
    filter().Clear();
    EXPECT_EQ(events(), expected);
}

TEST_F(AsyncReaderEventsTest, LogsNothingWhenReadsWereNotRecordedAtConstruction) {
    filter().EnableEvent(0x10B);
    filter().EnableEvent(0x10C);
    filter().EnableEvent(0x10D);
    open_log();
    read_each({{0, 4}});
    filter().Clear();
    EXPECT_TRUE(events().empty());
}

}  // namespace
