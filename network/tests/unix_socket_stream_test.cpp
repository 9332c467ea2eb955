/*
 * Runs unix socket streams over real socket files through binding, accepting, connecting, moving
 * bytes, timing out and closing, and checks the pipe signal that a poll can watch. Read and Write
 * report a finished connection as 0, while timeouts and misuse throw. Thrown texts are compared
 * whole: the cause comes first, and a second line, where there is one, names the failed operation
 * and its path. Two-sided tests mostly stay on one thread through the connected pair. Tests that
 * must interrupt a blocked call start a second thread and wait until it sits in poll before
 * closing the stream.
 */
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "network/pipe_close_signal.h"
#include "network/tests/unix_socket_pair.h"
#include "network/unix_socket_accepter.h"
#include "network/unix_socket_stream.h"
#include "tests/support/blocked_thread.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::socket_file_exists;
using test_support::unix_stream_pair_t;
using test_support::what_of;

// A hang guard for results that come at once when the code is right.
constexpr auto kStreamTestPatience = std::chrono::seconds(10);

class UnixSocketStreamTest : public ::testing::Test {
protected:
    // Joins text only and creates nothing. An empty name gives the folder path with a trailing
    // slash, which the path length test pads from.
    std::string at(const std::string& name) const { return folder_.path() + "/" + name; }

private:
    test_support::temp_folder_t folder_{"kavor unix stream"};
};

// Whether the calling thread has a SIGPIPE pending; takes it away if so.
bool take_pending_sigpipe() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) != 1) {
        return false;
    }
    sigset_t only_pipe;
    sigemptyset(&only_pipe);
    sigaddset(&only_pipe, SIGPIPE);
    const timespec no_wait{0, 0};
    // Takes the signal without waiting, which works because the caller keeps SIGPIPE blocked. Left
    // pending, it would be counted again in the next case and would be delivered, ending the
    // program, once the old mask is restored.
    sigtimedwait(&only_pipe, nullptr, &no_wait);
    return true;
}

}  // namespace

// A Linux socket address has 108 bytes for the path, and the terminating null takes one of them,
// so 107 is the longest path that fits.
TEST_F(UnixSocketStreamTest, BindTakesPathsUpTo107BytesOnly) {
    struct {
        size_t length;
        bool fits;
    } const cases[] = {{107, true}, {108, false}};
    for (const auto& c : cases) {
        std::string path = at("");
        // Pads to the exact length: if the folder path with its slash is 31 bytes, 76 letters make
        // 107. The subtraction is unsigned, so the folder path has to be shorter than the wanted
        // length.
        path.append(c.length - path.size(), 'p');
        SCOPED_TRACE(path);
        ASSERT_EQ(path.size(), c.length);
        posix::CUnixSocketStream stream(path);
        if (c.fits) {
            EXPECT_NO_THROW(stream.Bind());
            EXPECT_TRUE(socket_file_exists(path));
        } else {
            EXPECT_EQ(what_of([&] { stream.Bind(); }),
                      "File path [" + path + "] is too long\n--tr:Failed to bind socket: [" + path + "]");
            EXPECT_FALSE(socket_file_exists(path));
        }
    }
}

TEST_F(UnixSocketStreamTest, BindRefusesAnExistingFileAndLeavesItAlone) {
    const std::string path = at("taken");
    test_support::write_file(path, "not a socket");
    {
        // The inner scope destroys the stream before the file is read back, so the check covers
        // the destructor as well as the refused Bind: neither may remove a file that this stream
        // did not create.
        posix::CUnixSocketStream stream(path);
        EXPECT_EQ(what_of([&] { stream.Bind(); }),
                  "Socket file already exists\n--tr:Failed to bind socket: [" + path + "]");
    }
    EXPECT_EQ(test_support::read_file(path), "not a socket");
}

TEST_F(UnixSocketStreamTest, SocketFileIsOwnerOnlyFromBindEvenUnderUmaskZero) {
    // The umask belongs to the whole process, so a child sets it. bind alone would give the file
    // 0777 less the umask: with 0 any local user could connect before a mode call narrows it.
    const std::string bound = at("bound");
    const std::string shared = at("shared");
    // Carries the two modes from the child to the parent, since memory written after the fork is
    // not shared.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        ::umask(0);
        // No file mode has this value, so if an exception cuts the steps below short, the entries
        // not reached fail the parent's comparison.
        uint32_t modes[2] = {0xffffffff, 0xffffffff};
        try {
            posix::CUnixSocketStream stream(bound);
            stream.Bind();
            // Read while the stream is still alive, because the socket file is removed along with
            // its last owner.
            modes[0] = test_support::mode_of(bound);
            posix::CUnixSocketAccepter accepter(shared, posix::UnixSocketAccess::OwnerAndGroup);
            modes[1] = test_support::mode_of(shared);
        } catch (...) {
        }
        // Eight bytes fit a pipe write in one piece. The child then leaves through _exit, which
        // skips destructors and exit handlers, so it neither cleans up the parent's folder nor
        // goes on to run the remaining tests.
        const ssize_t written = ::write(report[1], modes, sizeof modes);
        ::_exit(written == sizeof modes ? 0 : 1);
    }
    ::close(report[1]);
    uint32_t modes[2] = {0, 0};
    // The parent has closed its own write end by now, so a child that dies without reporting makes
    // this read return 0 instead of waiting forever.
    EXPECT_EQ(::read(report[0], modes, sizeof modes), static_cast<ssize_t>(sizeof modes));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(modes[0], 0600u);
    EXPECT_EQ(modes[1], 0660u);
}

TEST_F(UnixSocketStreamTest, ReadAndWriteMoveWholeBuffersOrReportTheEndAsZero) {
    unix_stream_pair_t pair(at("s"));
    EXPECT_EQ(pair.client->Write("hello", 5, 0), 5u);
    char buffer[8] = {};
    EXPECT_EQ(pair.server->Read(buffer, 5, 0), 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(pair.server->Write("back", 4, 0), 4u);
    EXPECT_EQ(pair.client->Read(buffer, 4, 0), 4u);
    EXPECT_EQ(std::string(buffer, 4), "back");
    // A read of zero bytes also gives 0, so a caller can't take that result as the end of the
    // connection; the write below shows that it is still open.
    EXPECT_EQ(pair.server->Read(buffer, 0, 0), 0u);

    // Fewer bytes than asked, then the end: the read reports 0, and the three bytes that did come
    // are not handed to the caller.
    EXPECT_EQ(pair.client->Write("abc", 3, 0), 3u);
    pair.client.reset();
    EXPECT_EQ(pair.server->Read(buffer, 8, 0), 0u);
}

TEST_F(UnixSocketStreamTest, WriteToAGonePeerGivesZeroAndNoSigpipe) {
    struct sigaction current {};
    // A null new action only queries the disposition. Were SIGPIPE ignored, the kernel would
    // discard it and the test would pass without proving anything.
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
    ASSERT_EQ(current.sa_handler, SIG_DFL);
    // Blocked in this thread only, so that a SIGPIPE the write raised would wait to be seen here
    // instead of ending the test program; its disposition stays the default.
    sigset_t only_pipe, previous;
    sigemptyset(&only_pipe);
    sigaddset(&only_pipe, SIGPIPE);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &only_pipe, &previous), 0);

    struct {
        const char* peer;
        void (*leave)(unix_stream_pair_t&);
    } const cases[] = {
        // The poll sees the hang-up: nothing is sent.
        {"closed", [](unix_stream_pair_t& pair) { pair.server.reset(); }},
        // The socket stays writable, so the send itself meets the broken pipe.
        {"no longer reading",
         [](unix_stream_pair_t& pair) { ::shutdown(pair.server->GetDescriptor(), SHUT_RD); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer);
        unix_stream_pair_t pair(at(std::string("gone ") + c.peer));
        c.leave(pair);
        EXPECT_EQ(pair.client->Write("data", 4, 0), 0u);
        EXPECT_FALSE(take_pending_sigpipe());
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TEST_F(UnixSocketStreamTest, CloseFromAnotherThreadEndsAWaitingReadAndEveryLaterOne) {
    unix_stream_pair_t pair(at("s"));
    std::promise<pid_t> reader_tid;
    std::future<size_t> read = std::async(std::launch::async, [&] {
        // Published before Read, so the main thread knows which thread to watch. Closing only once
        // that thread is in poll makes this a test of waking a blocked read, not of reading from a
        // stream already closed.
        reader_tid.set_value(test_support::current_tid());
        char buffer[4];
        return pair.server->Read(buffer, sizeof buffer, 0);
    });
    ASSERT_TRUE(test_support::wait_until_in_poll(reader_tid.get_future().get()));
    pair.server->Close();
    ASSERT_EQ(read.wait_for(kStreamTestPatience), std::future_status::ready);
    EXPECT_EQ(read.get(), 0u);

    const std::string path = at("s");
    char buffer[4];
    // After Close the data calls quietly return 0, as for a peer that has left, while the getters
    // below throw, having no number that could stand for a closed socket.
    EXPECT_EQ(pair.server->Read(buffer, sizeof buffer, 0), 0u);
    EXPECT_EQ(pair.server->Write("x", 1, 0), 0u);
    EXPECT_EQ(pair.server->WaitReadable(), posix::SocketWaitResult::Closed);
    EXPECT_TRUE(pair.server->IsCloseSignalled());
    EXPECT_EQ(what_of([&] { pair.server->GetDescriptor(); }), "Connection has been closed");
    EXPECT_EQ(what_of([&] { pair.server->GetInputBufferSize(); }),
              "Connection has been closed\n--tr:Failed to get socket input buffer size [" + path + "]");
    EXPECT_EQ(what_of([&] { pair.server->GetOutputBufferSize(); }),
              "Connection has been closed\n--tr:Failed to get socket output buffer size [" + path + "]");
    // The client has its own descriptor, so closing the server's end leaves its buffer sizes
    // available.
    EXPECT_GT(pair.client->GetInputBufferSize(), 0);
    EXPECT_GT(pair.client->GetOutputBufferSize(), 0);
}

TEST_F(UnixSocketStreamTest, CloseFromAnotherThreadEndsAnAccept) {
    const std::string path = at("listener");
    posix::CUnixSocketStream listener(path);
    listener.Bind();
    listener.Listen(-1);
    std::promise<pid_t> accepter_tid;
    std::future<std::string> accept = std::async(std::launch::async, [&] {
        accepter_tid.set_value(test_support::current_tid());
        // The exception is turned into its text inside the thread, so the future delivers a string
        // to compare. Unlike Read, an interrupted Accept throws, as it has no stream to return.
        return what_of([&] { listener.Accept(0); });
    });
    ASSERT_TRUE(test_support::wait_until_in_poll(accepter_tid.get_future().get()));
    listener.Close();
    ASSERT_EQ(accept.wait_for(kStreamTestPatience), std::future_status::ready);
    EXPECT_EQ(accept.get(),
              "Interrupted by user\n--tr:Failed to accept local connection from client: [" + path + "]");
}

TEST_F(UnixSocketStreamTest, AStreamWithoutSocketNeitherListensNorAccepts) {
    const std::string path = at("unbound");
    posix::CUnixSocketStream stream(path);
    EXPECT_EQ(what_of([&] { stream.Listen(-1); }),
              "Socket should be bound before listening\n--tr:Failed to listen: [" + path + "]");
    EXPECT_EQ(what_of([&] { stream.Accept(100); }),
              "Unable to accept a client: socket is not listening\n"
              "--tr:Failed to accept local connection from client: [" +
                  path + "]");
    // Read and Write don't tell a stream that never had a socket from a closed one: both give 0.
    char buffer[1];
    EXPECT_EQ(stream.Read(buffer, 1, 0), 0u);
    EXPECT_EQ(stream.Write("x", 1, 0), 0u);
}

TEST_F(UnixSocketStreamTest, AClientStartedBeforeItsServerConnectsOnceTheServerListens) {
    const std::string path = at("late server");
    // Set up before the client thread starts, so that its first log line can't be missed.
    test_support::log_capture_t capture;
    std::future<std::unique_ptr<posix::CUnixSocketStream>> client =
        std::async(std::launch::async, [&] { return posix::CreateClientUnixSocketStream(path, 20000); });
    // Past this line the client is in its retry loop: the file does not exist yet.
    ASSERT_TRUE(capture.wait_for("Connecting to [" + path + "]"));
    ASSERT_FALSE(socket_file_exists(path));
    // Returns the stream accepted for the client, not a listener, which is why data can move over
    // it directly below.
    std::unique_ptr<posix::CUnixSocketStream> server = posix::CreateServerUnixSocketStream(path, 20000);
    ASSERT_EQ(client.wait_for(kStreamTestPatience), std::future_status::ready);
    std::unique_ptr<posix::CUnixSocketStream> connected = client.get();

    EXPECT_EQ(test_support::mode_of(path), 0600u);
    EXPECT_EQ(connected->Write("ping", 4, 0), 4u);
    char buffer[4];
    ASSERT_EQ(server->Read(buffer, 4, 0), 4u);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(server->Write("pong", 4, 0), 4u);
    ASSERT_EQ(connected->Read(buffer, 4, 0), 4u);
    EXPECT_EQ(std::string(buffer, 4), "pong");
    EXPECT_NE(capture.bodies().find("Connected to [" + path + "]"), std::string::npos);
    EXPECT_NE(capture.bodies().find("A new client has connected to [" + path + "]"), std::string::npos);
}

TEST_F(UnixSocketStreamTest, ConnectWithoutAServerTimesOut) {
    const std::string path = at("nobody");
    posix::CUnixSocketStream stream(path);
    EXPECT_EQ(what_of([&] { stream.ConnectWithTimeout(200); }),
              "Timed out\n--tr:Failed to connect to local server: [" + path + "]");
    EXPECT_EQ(what_of([&] { stream.GetDescriptor(); }), "Connection has been closed");
}

TEST_F(UnixSocketStreamTest, ReadGivesUpAfterItsTimeOut) {
    unix_stream_pair_t pair(at("quiet"));
    char buffer[1];
    EXPECT_EQ(what_of([&] { pair.server->Read(buffer, 1, 1); }),
              "Timed out\n--tr:Failed to read data from socket [" + at("quiet") + "]");
}

TEST_F(UnixSocketStreamTest, SocketFileGoesWithTheLastStreamAcceptedNotWithTheListener) {
    const std::string path = at("shared");
    unix_stream_pair_t pair(path);
    pair.listener->Close();
    pair.listener.reset();
    EXPECT_TRUE(socket_file_exists(path));
    // The client merely connected to the path and has no share in the file, so its going changes
    // nothing.
    pair.client.reset();
    EXPECT_TRUE(socket_file_exists(path));
    pair.server.reset();
    EXPECT_FALSE(socket_file_exists(path));

    const std::string kept = at("kept");
    {
        unix_stream_pair_t keeping(kept);
        // Set on the accepted stream alone, yet it must hold for the listener too: members are
        // destroyed in reverse order, so the listener goes last here.
        keeping.server->SetRemoveFileOnClose(false);
    }
    EXPECT_TRUE(socket_file_exists(kept));
}

TEST_F(UnixSocketStreamTest, WaitForEventTellsWhatTheSocketHas) {
    posix::CUnixSocketStream stream(at("waits"));
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    int hung_up[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, hung_up), 0);
    ::close(hung_up[1]);
    // Both numbers are closed before use, and nothing may open a descriptor in between, since the
    // system hands out the lowest free number again.
    int not_open[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, not_open), 0);
    ::close(not_open[0]);
    ::close(not_open[1]);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);

    EXPECT_EQ(stream.WaitForEvent(fds[0], POLLIN, 1000), posix::SocketWaitResult::Ready);
    EXPECT_EQ(stream.WaitForEvent(fds[0], POLLOUT, 1000), posix::SocketWaitResult::Ready);
    EXPECT_EQ(stream.WaitForEvent(hung_up[0], POLLIN, 1000), posix::SocketWaitResult::Failed);
    // Nothing was written towards this end, so there is nothing to read. Here 0 means a single
    // look, whereas a Read given 0 keeps waiting until Close.
    EXPECT_EQ(what_of([&] { stream.WaitForEvent(fds[1], POLLIN, 0); }), "Timed out");
    // On Linux 32 is POLLNVAL, poll's answer for a descriptor that is not open, and 1 is POLLIN.
    EXPECT_EQ(what_of([&] { stream.WaitForEvent(not_open[0], POLLIN, 1000); }),
              "Unexpected event type: 32 (expected type is 1)");
    stream.Close();
    // The byte written earlier is still unread, so the descriptor is readable, but the close takes
    // precedence over readiness.
    EXPECT_EQ(stream.WaitForEvent(fds[0], POLLIN, 1000), posix::SocketWaitResult::Closed);
    ::close(fds[0]);
    ::close(fds[1]);
    ::close(hung_up[0]);
}

TEST(CPipeCloseSignal, StaysReadableOnceSignalledAndNeverBlocksTheSignaller) {
    posix::CPipeCloseSignal signal;
    signal.Init();
    EXPECT_FALSE(signal.IsSignalled());
    pollfd entry{signal.GetReadDescriptor(), POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 0), 0);

    signal.Signal();
    EXPECT_TRUE(signal.IsSignalled());
    // Asking IsSignalled first must not use up the signal: every waiter that polls later has to
    // see it as well.
    EXPECT_EQ(::poll(&entry, 1, 0), 1);
    // Every Close of a stream signals; more signals than the pipe holds bytes must not hang.
    for (int i = 0; i < 70000; ++i) {
        // A Linux pipe holds 65536 bytes by default, so with one byte per signal and a blocking
        // write this loop would stop before its end.
        signal.Signal();
    }
    EXPECT_EQ(::poll(&entry, 1, 0), 1);

    signal.Close();
    EXPECT_EQ(signal.GetReadDescriptor(), -1);
}
