#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/threads/descriptor_poll.h"
#include "CommonLib/threads/errno_exc.h"
#include "tests/support/blocked_thread.h"

namespace {

// A pipe whose ends the test closes as it needs; the rest are closed at the end.
struct raw_pipe_t {
    raw_pipe_t() { EXPECT_EQ(::pipe2(fd, O_CLOEXEC), 0); }
    ~raw_pipe_t() {
        close_read();
        close_write();
    }
    void close_read() {
        if (fd[0] >= 0) {
            ::close(fd[0]);
            fd[0] = -1;
        }
    }
    void close_write() {
        if (fd[1] >= 0) {
            ::close(fd[1]);
            fd[1] = -1;
        }
    }
    int fd[2] = {-1, -1};
};

// Records the errno values the poll hands to it instead of throwing.
struct recorded_errors_t {
    std::vector<int> codes;
    posix::poll_error_action_t action() {
        return [this](int code) { codes.push_back(code); };
    }
};

}  // namespace

TEST(DescriptorPoll, ReadableOnlyWhenDataCameAndErrorsOnlyForBadDescriptors) {
    struct Case {
        const char* what;
        bool write_data;
        bool close_writer;
        bool use_closed_descriptor;
        bool readable;
        const char* error;  // nullptr: check_poll_events passes
    } cases[] = {
        {"data waiting", true, false, false, true, nullptr},
        {"writer gone without data: POLLHUP alone", false, true, false, false, nullptr},
        {"closed descriptor: POLLNVAL", false, false, true, false, "Error occurred in pipe: [POLLNVAL]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        raw_pipe_t p;
        if (c.write_data) {
            ASSERT_EQ(::write(p.fd[1], "x", 1), 1);
        }
        if (c.close_writer) {
            p.close_write();
        }
        int fd = p.fd[0];
        if (c.use_closed_descriptor) {
            p.close_read();  // the number stays in `fd`, no longer open
        }
        recorded_errors_t errors;
        pollfd entry{};
        EXPECT_EQ(posix::wait_fd_readable(errors.action(), fd, 1000, entry), c.readable);
        EXPECT_TRUE(errors.codes.empty());
        if (c.error == nullptr) {
            EXPECT_NO_THROW(posix::check_poll_events(entry));
        } else {
            try {
                posix::check_poll_events(entry);
                ADD_FAILURE() << "no error raised";
            } catch (const exc::exc_base_t& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        }
    }
}

TEST(DescriptorPoll, WaitTimesOutOnAnEmptyPipe) {
    raw_pipe_t p;
    pollfd entry{};
    EXPECT_FALSE(posix::wait_fd_readable(posix::throw_errno, p.fd[0], 0, entry));
    EXPECT_EQ(entry.revents, 0);
    EXPECT_TRUE(posix::wait_fd_writable(posix::throw_errno, p.fd[1], 0, entry));
}

TEST(DescriptorPoll, TimeOutMustFitAnInt) {
    raw_pipe_t p;
    ASSERT_EQ(::write(p.fd[1], "x", 1), 1);
    pollfd entry{};
    try {
        posix::wait_fd_readable(posix::throw_errno, p.fd[0], 2147483648LL, entry);
        FAIL() << "no cast error";
    } catch (const exc::exc_base_t& e) {
        EXPECT_EQ(e.first_line(), "Unable to cast value from [l] to [i]. Value: [2147483648]");
    }
    EXPECT_TRUE(posix::wait_fd_readable(posix::throw_errno, p.fd[0], 2147483647LL, entry));
}

TEST(DescriptorPoll, OtherPollFailuresGoToTheErrorAction) {
    // More entries than the soft limit on open files: poll fails with EINVAL.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_LT(limit.rlim_cur, 1u << 20) << "limit too large to exceed in a test";
    std::vector<pollfd> entries(limit.rlim_cur + 1);
    for (pollfd& entry : entries) {
        entry.fd = -1;
    }

    recorded_errors_t errors;
    EXPECT_TRUE(posix::poll_descriptors(errors.action(), entries.data(), entries.size(), 0));
    EXPECT_EQ(errors.codes, std::vector<int>{EINVAL});

    try {
        posix::poll_descriptors(posix::throw_errno, entries.data(), entries.size(), 0);
        FAIL() << "no error raised";
    } catch (const posix::errno_exc_t& e) {
        EXPECT_EQ(e.get_error_code(), EINVAL);
    }
    EXPECT_THROW(posix::poll_descriptors(posix::poll_error_action_t(), entries.data(), entries.size(), 0),
                 std::bad_function_call);
}

namespace {
std::atomic<int> g_signals_seen{0};
void count_signal(int) {
    g_signals_seen.fetch_add(1);
}
}  // namespace

TEST(DescriptorPoll, SignalRestartsTheWaitInsteadOfFailing) {
    struct sigaction action {};
    action.sa_handler = count_signal;  // no SA_RESTART: poll returns EINTR
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    raw_pipe_t p;
    recorded_errors_t errors;
    std::promise<pid_t> tid;
    std::future<bool> result = std::async(std::launch::async, [&] {
        tid.set_value(test_support::current_tid());
        pollfd entry{};
        return posix::wait_fd_readable(errors.action(), p.fd[0], 60000, entry);
    });
    const pid_t waiter = tid.get_future().get();
    ASSERT_TRUE(test_support::wait_until_in_poll(waiter));
    ASSERT_EQ(::syscall(SYS_tgkill, ::getpid(), waiter, SIGUSR1), 0);
    // The interrupted wait goes back into poll; only then does the data come.
    while (g_signals_seen.load() == 0) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(test_support::wait_until_in_poll(waiter));
    ASSERT_EQ(::write(p.fd[1], "x", 1), 1);
    EXPECT_TRUE(result.get());
    EXPECT_TRUE(errors.codes.empty());
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(DescriptorPoll, MapEntriesAreAddedBehindTheCallersOwn) {
    raw_pipe_t quiet;
    raw_pipe_t ready;
    ASSERT_EQ(::write(ready.fd[1], "x", 1), 1);
    std::vector<pollfd> entries(1);
    entries[0].fd = quiet.fd[0];
    entries[0].events = POLLIN;
    const std::map<int, short> wanted = {{ready.fd[0], POLLIN}, {quiet.fd[1], POLLOUT}};
    EXPECT_TRUE(posix::poll_descriptor_map(posix::throw_errno, wanted, entries, 0));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].revents, 0);
    // Map order: the lower descriptor first.
    const bool ready_first = ready.fd[0] < quiet.fd[1];
    const pollfd& ready_entry = ready_first ? entries[1] : entries[2];
    const pollfd& writer_entry = ready_first ? entries[2] : entries[1];
    EXPECT_EQ(ready_entry.fd, ready.fd[0]);
    EXPECT_NE(ready_entry.revents & POLLIN, 0);
    EXPECT_NE(writer_entry.revents & POLLOUT, 0);
}
