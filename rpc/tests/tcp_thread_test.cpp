// The TCP worker thread: its waits end with exc::CCloseTCPConnection on a cancel (checked before
// the socket) and on a peer that hangs up; the start retries EAGAIN; a failing procedure never
// leaves its thread.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "CommonLib/errors/close_tcp_connection.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/errno_exc.h"
#include "network/socket_ip.h"
#include "network/tests/ip_socket_pair.h"
#include "rpc/tcp_thread.h"
#include "tests/support/blocked_thread.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using kavorrpc::CTcpThread;

TEST(TcpThread, CancelledTokenEndsTheFirstWaitWithoutPolling) {
    const auto pair = test_support::make_ip_socket_pair();
    // Data is waiting: the cancel must still win.
    pair.server->Send("x", 1, 5);
    CTcpThread thread("worker A");
    thread.SetSocket(pair.client);
    test_support::log_capture_t capture;
    thread.Cancel();
    EXPECT_EQ(test_support::what_of<exc::CCloseTCPConnection>([&] { thread.WaitReadable(1000); }),
              "TCP stream was closed");
    EXPECT_NE(capture.text().find("worker A: cancelled."), std::string::npos) << capture.text();
    EXPECT_THROW(thread.WaitWritable(0), exc::CCloseTCPConnection);
}

TEST(TcpThread, CancelEndsAWaitInProgressAtOnce) {
    const auto pair = test_support::make_ip_socket_pair();
    CTcpThread thread("worker B");
    thread.SetSocket(*pair.client);
    std::promise<pid_t> waiter_tid;
    auto outcome = std::async(std::launch::async, [&] {
        waiter_tid.set_value(test_support::current_tid());
        return test_support::what_of<exc::CCloseTCPConnection>([&] { thread.WaitReadable(1000); });
    });
    ASSERT_TRUE(test_support::wait_until_in_poll(waiter_tid.get_future().get()));
    thread.Cancel();
    // A wait that ran out would return false instead of throwing.
    EXPECT_EQ(outcome.get(), "TCP stream was closed");
}

TEST(TcpThread, PeerThatHangsUpEndsTheWait) {
    const auto pair = test_support::make_ip_socket_pair();
    CTcpThread thread("worker C");
    thread.SetSocket(pair.client.get());
    // An abortive close: the connection is reset, which poll reports as a hang-up.
    const linger abort_on_close{1, 0};
    ASSERT_EQ(::setsockopt(pair.server->descriptor(), SOL_SOCKET, SO_LINGER, &abort_on_close,
                           sizeof abort_on_close),
              0);
    pair.server->Close();
    test_support::log_capture_t capture;
    EXPECT_THROW(thread.WaitReadable(10000), exc::CCloseTCPConnection);
    EXPECT_NE(capture.text().find("worker C: connection closed."), std::string::npos) << capture.text();
}

TEST(TcpThread, WaitsTellReadyFromTimedOut) {
    const auto pair = test_support::make_ip_socket_pair();
    CTcpThread thread("worker D");
    // No descriptor yet: only the token is watched.
    EXPECT_FALSE(thread.WaitReadable(0));
    thread.SetSocket(pair.client);
    EXPECT_FALSE(thread.WaitReadable(0));
    EXPECT_TRUE(thread.WaitWritable(1000));
    pair.server->Send("x", 1, 5);
    EXPECT_TRUE(thread.WaitReadable(10000));
}

TEST(TcpThread, SignalDuringAWaitLetsItGoOnWaiting) {
    // A handler without SA_RESTART: the signal interrupts poll with EINTR.
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR2, &quiet, &previous), 0);

    const auto pair = test_support::make_ip_socket_pair();
    CTcpThread thread("worker J");
    thread.SetSocket(pair.client);
    std::promise<pid_t> waiter_tid;
    std::promise<pthread_t> waiter_handle;
    auto ready = std::async(std::launch::async, [&] {
        waiter_tid.set_value(test_support::current_tid());
        waiter_handle.set_value(::pthread_self());
        return thread.WaitReadable(60000);
    });
    const pid_t tid = waiter_tid.get_future().get();
    const pthread_t handle = waiter_handle.get_future().get();
    ASSERT_TRUE(test_support::wait_until_in_poll(tid));
    ASSERT_EQ(::pthread_kill(handle, SIGUSR2), 0);
    // Back in poll with the time left; the data then ends the wait as ready.
    ASSERT_TRUE(test_support::wait_until_in_poll(tid));
    pair.server->Send("x", 1, 5);
    EXPECT_TRUE(ready.get());
    ::sigaction(SIGUSR2, &previous, nullptr);
}

TEST(TcpThread, StartRetriesEagainThreeTimesHalfASecondApart) {
    std::vector<int32_t> pauses;
    kavorrpc::tcp_thread_calls_t calls;
    calls.create = [](pthread_t*, void* (*)(void*), void*) { return EAGAIN; };
    calls.sleep_ms = [&](int32_t ms) { pauses.push_back(ms); };
    CTcpThread thread("worker E", calls);
    try {
        thread.InitProc([](void*) { return 0; }, nullptr);
        FAIL() << "InitProc returned";
    } catch (const posix::errno_exc_t& e) {
        EXPECT_EQ(e.get_error_code(), EAGAIN);
        EXPECT_EQ(std::string(e.what()), posix::get_errno_text(EAGAIN) + "\nCan't start TCP thread");
    }
    EXPECT_EQ(pauses, (std::vector<int32_t>{500, 500, 500}));
    EXPECT_FALSE(thread.IsRunning());
    thread.JoinInfinite();  // nothing was started: nothing to join
}

TEST(TcpThread, StartFailureOtherThanEagainIsNotRetried) {
    std::vector<int32_t> pauses;
    kavorrpc::tcp_thread_calls_t calls;
    calls.create = [](pthread_t*, void* (*)(void*), void*) { return EPERM; };
    calls.sleep_ms = [&](int32_t ms) { pauses.push_back(ms); };
    CTcpThread thread("worker F", calls);
    EXPECT_EQ(
        test_support::what_of<exc::runtime_exc_t>([&] { thread.InitProc([](void*) { return 0; }, nullptr); }),
        "Could not create thread in CTcpThread::InitProc. Error: [" + std::to_string(EPERM) + "]");
    EXPECT_TRUE(pauses.empty());
}

TEST(TcpThread, EagainThenSuccessStartsTheThread) {
    int failures_left = 2;
    kavorrpc::tcp_thread_calls_t calls = kavorrpc::default_tcp_thread_calls();
    const auto real_create = calls.create;
    calls.create = [&](pthread_t* handle, void* (*entry)(void*), void* argument) {
        return failures_left-- > 0 ? EAGAIN : real_create(handle, entry, argument);
    };
    calls.sleep_ms = [](int32_t) {};
    CTcpThread thread("worker G", calls);
    std::promise<int> ran;
    int value = 7;
    thread.InitProc(
        [&](void* argument) {
            ran.set_value(*static_cast<int*>(argument));
            return 0;
        },
        &value);
    EXPECT_EQ(ran.get_future().get(), 7);
    thread.JoinInfinite();
    EXPECT_FALSE(thread.IsRunning());
}

TEST(TcpThread, ProcedureFailureIsLoggedAndTheThreadEndsNormally) {
    test_support::log_capture_t capture;
    CTcpThread thread("worker H");
    thread.InitProc([](void*) -> int { throw exc::runtime_exc_t("boom"); }, nullptr);
    thread.Join(60000);
    EXPECT_FALSE(thread.IsRunning());
    thread.JoinInfinite();
    EXPECT_NE(capture.text().find("Error in CTcpThread::AdapterProc: boom"), std::string::npos)
        << capture.text();
}

TEST(TcpThread, JoinWithTimeLimitWarnsWhenTheProcedureRunsOn) {
    CTcpThread thread("worker K");
    std::promise<void> release;
    auto released = release.get_future();
    thread.InitProc(
        [&](void*) {
            released.wait();
            return 0;
        },
        nullptr);
    test_support::log_capture_t capture;
    thread.Join(0);
    EXPECT_NE(capture.text().find("Join on stop condition timed out."), std::string::npos) << capture.text();
    EXPECT_TRUE(thread.IsRunning());
    release.set_value();
    thread.JoinInfinite();
    EXPECT_FALSE(thread.IsRunning());
}

TEST(TcpThread, BlockingSocketIsWatchedAndSwitchedToBlockingMode) {
    const auto pair = test_support::make_ip_socket_pair();
    const int fd = pair.client->descriptor();
    ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
    CTcpThread thread("worker L");
    thread.SetBlockingSocket(*pair.client);
    EXPECT_EQ(thread.GetDescriptor(), fd);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
}

TEST(TcpThread, CancelEndsTheWaitsOfTheRunningThread) {
    const auto pair = test_support::make_ip_socket_pair();
    CTcpThread thread("worker I");
    std::promise<std::string> outcome;
    thread.SetSocket(pair.client);
    thread.InitProc(
        [&](void*) {
            outcome.set_value(test_support::what_of<exc::CCloseTCPConnection>([&] {
                while (!thread.WaitReadable(1000)) {
                }
            }));
            return 0;
        },
        nullptr);
    thread.Cancel();
    thread.JoinInfinite();
    EXPECT_EQ(outcome.get_future().get(), "TCP stream was closed");
}

}  // namespace
