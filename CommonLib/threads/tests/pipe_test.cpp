/*
 * Drives the blocking pipe, its non-blocking counterpart and two device wrappers over real kernel
 * descriptors. Tests that need a blocked reader start it on a second thread, receive its thread id
 * through a promise and wait until it sits in poll before they act, so the order of events is
 * fixed and not left to sleeps. Ownership is checked from outside: a test remembers a descriptor
 * number, closes or hands over the object, then asks the kernel whether the number is still open.
 * Error texts are compared with their context lines, innermost message first.
 */
#include <cerrno>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/threads/async_pipe.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/pipe.h"
#include "CommonLib/threads/pipe_interrupt.h"
#include "CommonLib/threads/pipe_io_dev.h"
#include "CommonLib/threads/stdio_io_dev.h"
#include "tests/support/blocked_thread.h"
#include "tests/support/what_of.h"

namespace {

// F_GETFD changes nothing and fails on a number that names no open descriptor, so it can probe
// closed ones. The answer holds only until another open reuses the number, which is why the tests
// ask right after the close.
bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

bool is_close_on_exec(int fd) {
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

using test_support::what_of;

}  // namespace

TEST(CPipe, ReadReturnsWhatCameBeforeTheEndThenZero) {
    auto pipe = posix::CreatePipe(boost::shared_ptr<posix::CPipeInterrupt>());
    EXPECT_EQ(pipe->Write("abcd", 4), 4);
    // Read waits for a full buffer, so with the write end open it would block for the 6 bytes
    // still missing. The close turns the 4 bytes into a final short read.
    pipe->CloseWriteEnd();
    char buffer[10] = {};
    EXPECT_EQ(pipe->Read(buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(pipe->Read(buffer, sizeof buffer), 0);
    // A request for no bytes also gives 0, so 0 means end of stream only when the size was not 0.
    EXPECT_EQ(pipe->Read(buffer, 0), 0);
}

// An inherited write end in a child process would keep the pipe open, and the reader here would
// not see its end.
TEST(CPipe, BothEndsAreCloseOnExec) {
    auto pipe = posix::CreatePipe(boost::shared_ptr<posix::CPipeInterrupt>());
    EXPECT_TRUE(is_close_on_exec(pipe->GetReadFd()));
    EXPECT_TRUE(is_close_on_exec(pipe->GetWriteFd()));
}

TEST(CPipe, ReadFillsTheWholeBufferAcrossSeveralWrites) {
    auto pipe = posix::CreatePipe(boost::shared_ptr<posix::CPipeInterrupt>());
    std::promise<pid_t> tid;
    // The async policy forces a second thread. A deferred task would start only in got.get(), and
    // the wait for its thread id below would hang.
    std::future<std::string> got = std::async(std::launch::async, [&] {
        tid.set_value(test_support::current_tid());
        char buffer[6] = {};
        const int64_t n = pipe->Read(buffer, sizeof buffer);
        return std::string(buffer, static_cast<size_t>(n));
    });
    const pid_t reader = tid.get_future().get();
    ASSERT_EQ(pipe->Write("abc", 3), 3);
    ASSERT_TRUE(test_support::wait_until_in_poll(reader));  // waits for the rest: no interrupt
    // A wait of 0 seconds just samples the state: timeout means that Read holds on with 3 of its 6
    // bytes and has not returned a short count.
    EXPECT_EQ(got.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    ASSERT_EQ(pipe->Write("def", 3), 3);
    EXPECT_EQ(got.get(), "abcdef");
}

TEST(CPipe, InterruptReleasesABlockedReadAndStaysSignalled) {
    auto interrupt = boost::make_shared<posix::CPipeInterrupt>();
    auto pipe = posix::CreatePipe(interrupt);
    std::promise<pid_t> tid;
    std::future<int64_t> got = std::async(std::launch::async, [&] {
        tid.set_value(test_support::current_tid());
        char buffer[10];
        return pipe->Read(buffer, sizeof buffer);
    });
    ASSERT_TRUE(test_support::wait_until_in_poll(tid.get_future().get()));
    // The reader is known to be in poll with nothing read, so the 0 below comes from the interrupt
    // and not from an early return.
    interrupt->Interrupt();
    EXPECT_EQ(got.get(), 0);

    // Later reads return at once with what is there.
    char buffer[10] = {};
    EXPECT_EQ(pipe->Read(buffer, sizeof buffer), 0);
    ASSERT_EQ(pipe->Write("xy", 2), 2);
    // 2 bytes of the 10 asked for: once interrupted, a read no longer waits for the rest of the
    // buffer.
    EXPECT_EQ(pipe->Read(buffer, sizeof buffer), 2);
    EXPECT_EQ(std::string(buffer, 2), "xy");
}

TEST(CPipe, ClosedPipeNeitherWritesNorBlocks) {
    auto pipe = posix::CreatePipe(boost::shared_ptr<posix::CPipeInterrupt>());
    // Saved before Close, because the getter answers -1 afterwards.
    const int read_fd = pipe->GetReadFd();
    pipe->Close();
    EXPECT_TRUE(pipe->IsClosed());
    EXPECT_EQ(pipe->GetReadFd(), -1);
    EXPECT_FALSE(is_open(read_fd));
    // On a closed pipe Write reports 0 bytes without raising, while Read below raises from its
    // poll.
    EXPECT_EQ(pipe->Write("x", 1), 0);
    char c;
    EXPECT_EQ(what_of([&] { pipe->Read(&c, 1); }), "Invalid poll request");
}

TEST(CPipe, AdoptedDescriptorsAreClosedWithThePipe) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    {
        // The pipe owns both numbers from here on, so the test must not close them itself. The end
        // of the scope runs the destructor.
        auto pipe = posix::CreatePipe(fds[0], fds[1], boost::shared_ptr<posix::CPipeInterrupt>());
        EXPECT_EQ(pipe->GetReadFd(), fds[0]);
        EXPECT_FALSE(pipe->IsClosed());
    }
    EXPECT_FALSE(is_open(fds[0]));
    EXPECT_FALSE(is_open(fds[1]));
}

TEST(CAsyncPipe, TakesTheDescriptorsOfAPipe) {
    auto pipe = posix::CreatePipe(boost::shared_ptr<posix::CPipeInterrupt>());
    const int read_fd = pipe->GetReadFd();
    const int write_fd = pipe->GetWriteFd();
    // The pipe passed by reference loses both descriptors to the new object, so each number has
    // one owner and is closed once.
    boost::shared_ptr<posix::CAsyncPipe> async = posix::MakeAsyncPipe(*pipe);
    EXPECT_EQ(pipe->GetReadFd(), -1);
    EXPECT_EQ(pipe->GetWriteFd(), -1);
    EXPECT_TRUE(pipe->IsClosed());
    pipe.reset();  // closes nothing
    EXPECT_TRUE(is_open(read_fd));
    EXPECT_TRUE(is_open(write_fd));
    EXPECT_NE(::fcntl(read_fd, F_GETFL) & O_NONBLOCK, 0);

    char buffer[8];
    EXPECT_FALSE(async->WaitForRead(0));
    // -1 means empty but still open, and 0, as at the end of this test, means end of stream.
    EXPECT_EQ(async->Read(buffer, sizeof buffer), -1);  // nothing there now
    EXPECT_EQ(async->Write("hello", 5), 5);
    EXPECT_TRUE(async->WaitForRead(1000));
    EXPECT_EQ(async->Read(buffer, sizeof buffer), 5);
    async->CloseWriteEnd();
    // False stands for a timeout as well as for a hang-up without data. The Read that follows
    // tells them apart: 0 here, -1 further up.
    EXPECT_FALSE(async->WaitForRead(1000));  // POLLHUP alone
    EXPECT_EQ(async->Read(buffer, sizeof buffer), 0);
    async.reset();
    EXPECT_FALSE(is_open(read_fd));
}

TEST(CAsyncPipe, FullPipeWritesNothingAndWaitsForRoom) {
    auto pipe = posix::CreatePipe(boost::shared_ptr<posix::CPipeInterrupt>());
    auto async = posix::MakeAsyncPipe(*pipe);
    const std::vector<char> chunk(4096, 'x');
    int64_t put = 0;
    // Writes of up to PIPE_BUF bytes, 4096 on Linux, go in whole or not at all, so the loop ends
    // on a clean 0 and not on a part of a chunk.
    while ((put = async->Write(chunk.data(), static_cast<int64_t>(chunk.size()))) > 0) {
    }
    EXPECT_EQ(put, 0);
    EXPECT_FALSE(async->WaitForWrite(0));
    std::vector<char> sink(chunk.size());
    // Linux frees pipe room by whole page buffers, so taking out just a few bytes might not make
    // the pipe writable again.
    EXPECT_EQ(async->Read(sink.data(), static_cast<int64_t>(sink.size())), 4096);
    EXPECT_TRUE(async->WaitForWrite(1000));
}

TEST(CAsyncPipe, FailuresCarryTheirContextLines) {
    // Two missing ends are refused. One number of 0 or more is enough, even if it is closed, as
    // the stale pipe below shows.
    EXPECT_EQ(what_of([] { posix::CAsyncPipe bad(-1, -1); }), "Bad pipe files descriptors.");

    auto pipe = posix::CreatePipe(boost::shared_ptr<posix::CPipeInterrupt>());
    auto async = posix::MakeAsyncPipe(*pipe);
    async->Close();
    EXPECT_TRUE(async->IsClosed());
    char c = 0;
    EXPECT_EQ(what_of([&] { async->Read(&c, 1); }),
              "Pipe was closed.\nCAsyncPipe: Unable to read data from async pipe.");
    EXPECT_EQ(what_of([&] { async->Write(&c, 1); }),
              "Pipe was closed.\nCAsyncPipe: Unable to write data to async pipe.");

    // A number that names no open descriptor: poll reports POLLNVAL.
    int unused = ::dup(0);
    ASSERT_GE(unused, 0);
    ::close(unused);
    // Nothing may open a descriptor between the close above and the checks below, or the number
    // would be in use again.
    posix::CAsyncPipe stale(unused, -1);
    EXPECT_EQ(what_of([&] { stale.WaitForRead(10); }),
              "Error occurred in pipe: [POLLNVAL]\n--tr:CAsyncPipe: Unable to wait data for read (timeout: "
              "10 ms).");
    try {
        stale.Read(&c, 1);
        FAIL() << "read of a closed descriptor";
    } catch (const posix::errno_exc_t& e) {
        // The errno stays readable from the exception after two layers have added their lines to
        // the text.
        EXPECT_EQ(e.get_error_code(), EBADF);
        EXPECT_EQ(std::string(e.what()),
                  std::string(std::strerror(EBADF)) +
                      "\nFailed to read data from pipe.\nCAsyncPipe: Unable to read data from async pipe.");
    }
    stale.CloseReadEnd();  // nothing of ours to close
}

TEST(TPipeIoDev, DirectionsWithoutAPipeAreRefused) {
    auto interrupt = boost::make_shared<posix::CPipeInterrupt>();
    auto pipe = posix::CreatePipe(interrupt);
    using dev_t = io::TPipeIoDev<boost::shared_ptr<posix::CPipe>>;
    // The read end comes first and the write end second. Both devices share one pipe, so what
    // write_only writes is what read_only reads.
    dev_t read_only(pipe, boost::shared_ptr<posix::CPipe>());
    dev_t write_only(boost::shared_ptr<posix::CPipe>(), pipe);

    EXPECT_EQ(write_only.write("abc", 3), 3u);
    char buffer[3] = {};
    EXPECT_EQ(read_only.read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");

    EXPECT_EQ(what_of([&] { read_only.write("x", 1); }),
              "No pipe write endpoint provided.\n--tr:Failed to write into pipe. Data size: [1].");
    EXPECT_EQ(what_of([&] { write_only.read(buffer, 2); }),
              "No pipe read endpoint provided.\n--tr:Failed to read from pipe. Data size: [2].");

    // Closes the shared pipe as a whole, its write end included, although this device was given it
    // for reading.
    read_only.close();
    EXPECT_TRUE(pipe->IsClosed());
    // The device still holds its pipe pointer, so the error comes from the pipe's poll and not
    // from the check for a missing endpoint.
    EXPECT_EQ(what_of([&] { read_only.read(buffer, 2); }),
              "Invalid poll request\n--tr:Failed to read from pipe. Data size: [2].");
}

TEST(CStdioIoDev, OneCallPerTransferAndOneClose) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    {
        posix::CStdioIoDev dev(fds[0], fds[1]);
        EXPECT_EQ(dev.write("abcd", 4), 4u);
        char buffer[8];
        EXPECT_EQ(dev.read(buffer, sizeof buffer), 4u);  // what is there, not the full 8
        dev.close();
        EXPECT_FALSE(is_open(fds[0]));
        EXPECT_FALSE(is_open(fds[1]));
        EXPECT_EQ(dev.GetReadFd(), -1);
        dev.close();  // nothing left to close
        try {
            dev.read(buffer, 1);
            FAIL() << "read of a closed device";
        } catch (const posix::errno_exc_t& e) {
            EXPECT_EQ(e.get_error_code(), EBADF);
            // Context lines are appended, so the last one is the outermost.
            EXPECT_EQ(e.lines().back().text, "Failed to read data from pipe.");
        }
    }
    // A second pair of descriptors shows that the destructor closes both without a call to
    // close().
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    { posix::CStdioIoDev dev(fds[0], fds[1]); }
    EXPECT_FALSE(is_open(fds[0]));
    EXPECT_FALSE(is_open(fds[1]));
}
