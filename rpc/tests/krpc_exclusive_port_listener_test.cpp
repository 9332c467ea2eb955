// The exclusive-port listener on loopback ports: it reports the bound port, pushes what it
// accepts into the accept queue, and cancels the queue with the reason whenever it ends (a stop,
// a bind that fails); a busy port's retries end through the bind stop event.
#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/posix_manual_reset_event.h"
#include "network/socket_ip.h"
#include "network/tests/net_test_support.h"
#include "rpc/krpc_exclusive_port_listener.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using kavorrpc::server::listener::accept_queue_t;
using kavorrpc::server::listener::CKRpcExclusivePortListener;
using kavorrpc::server::listener::SListenerOptions;

constexpr SListenerOptions kLoopbackOnly{true, false, false, true};

// The text of the reason the queue was cancelled with, as a later push raises it.
std::string cancel_reason(accept_queue_t& queue) {
    EXPECT_TRUE(queue.IsCancelled());
    return test_support::what_of([&] { queue.Push(nullptr); });
}

// The machine-wide turn on one fixed port: test runs of other worktrees bind it too.
class port_turn_t {
public:
    explicit port_turn_t(uint16_t port)
        : fd_(::open(("/tmp/kavor-rpc-test-port-" + std::to_string(port) + ".lock").c_str(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ < 0) {
            test_support::throw_errno("open the port's lock file");
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                test_support::throw_errno("flock");
            }
        }
    }
    ~port_turn_t() { ::close(fd_); }
    port_turn_t(const port_turn_t&) = delete;
    port_turn_t& operator=(const port_turn_t&) = delete;

private:
    const int fd_;
};

std::string port_text(uint16_t port) {
    return "'" + std::to_string(port) + "'.";
}

TEST(KRpcExclusivePortListener, BindsAFreePortAcceptsIntoTheQueueAndStops) {
    // A port that was free a moment ago; should another process take it first, the next one.
    const auto first = static_cast<uint16_t>(std::min(test_support::closed_port(), 65000));
    const auto queue = boost::make_shared<accept_queue_t>();
    test_support::log_capture_t capture;
    CKRpcExclusivePortListener listener(first, static_cast<uint16_t>(first + 100), kLoopbackOnly, nullptr,
                                        queue);
    ASSERT_TRUE(listener.WaitStarted());
    const uint16_t port = listener.GetPort();
    EXPECT_GE(port, first);
    EXPECT_LE(port, first + 100);

    const std::string log = capture.text();
    const size_t started = log.find("Kavor RPC server started.");
    const size_t selected = log.find("Selected kRPC port: " + port_text(port));
    const size_t listening = log.find("Listening kRPC port " + port_text(port));
    ASSERT_NE(started, std::string::npos) << log;
    ASSERT_NE(selected, std::string::npos) << log;
    ASSERT_NE(listening, std::string::npos) << log;
    EXPECT_LT(started, selected);
    EXPECT_LT(selected, listening);

    // A connection arrives in the queue with its peer text.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    const sockaddr_storage address = test_support::loopback_address("127.0.0.1", port);
    ASSERT_EQ(
        ::connect(client, reinterpret_cast<const sockaddr*>(&address), test_support::address_length(address)),
        0);
    boost::shared_ptr<api::CSocketIP> accepted;
    ASSERT_TRUE(queue->Pop(accepted, 10000));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->GetPeerAddress().rfind("remote: ", 0), 0u) << accepted->GetPeerAddress();
    ::close(client);

    // The stop cancels the waiting accept loop at once; the queue learns why.
    listener.Stop();
    EXPECT_EQ(cancel_reason(*queue), "TCP stream was closed");
    EXPECT_NE(capture.text().find("Kavor RPC server stopped."), std::string::npos) << capture.text();
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { listener.GetPort(); }),
              "kRPC port is not initialized");
    listener.Stop();  // only the first stop does anything
}

TEST(KRpcExclusivePortListener, RangeFromPortZeroFailsAtOnce) {
    const auto queue = boost::make_shared<accept_queue_t>();
    test_support::log_capture_t capture;
    CKRpcExclusivePortListener listener(0, 10, kLoopbackOnly, nullptr, queue);
    EXPECT_FALSE(listener.WaitStarted());
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { listener.GetPort(); }),
              "kRPC port is not initialized");
    EXPECT_EQ(
        cancel_reason(*queue),
        "Invalid minimal port: Port 0 is not allowed to bind.\nCannot bind socket in CKrpcServer::Bind()");
    const std::string log = capture.text();
    EXPECT_NE(log.find("kRPC exclusive port listener failed"), std::string::npos) << log;
    EXPECT_NE(log.find("Kavor RPC server stopped."), std::string::npos) << log;
}

// The last port of all is a port like any other: the ended mark is not a port value.
TEST(KRpcExclusivePortListener, HighestPortIsReportedAsBound) {
    const port_turn_t turn(65535);
    const auto queue = boost::make_shared<accept_queue_t>();
    CKRpcExclusivePortListener listener(65535, 65535, kLoopbackOnly, nullptr, queue);
    ASSERT_TRUE(listener.WaitStarted()) << "port 65535 on loopback is taken on this machine";
    EXPECT_EQ(listener.GetPort(), 65535);
    listener.Stop();
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { listener.GetPort(); }),
              "kRPC port is not initialized");
}

TEST(KRpcExclusivePortListener, BusyPortRetriesEndThroughTheBindStopEvent) {
    test_support::tcp_listener_t holder("127.0.0.1");
    const auto port = static_cast<uint16_t>(holder.port());
    const auto queue = boost::make_shared<accept_queue_t>();
    const auto bind_stop = boost::make_shared<posix::posix_manual_reset_event_t>(false);
    test_support::log_capture_t capture;
    CKRpcExclusivePortListener listener(port, port, SListenerOptions{true, true, false, true}, bind_stop,
                                        queue);
    ASSERT_TRUE(capture.wait_for("Retry to bind socket: 0 out of 120..."));
    // Still binding.
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { listener.GetPort(); }),
              "kRPC port is not initialized");
    bind_stop->Set();
    EXPECT_FALSE(listener.WaitStarted());
    const std::string range = std::to_string(port) + ":" + std::to_string(port);
    EXPECT_EQ(cancel_reason(*queue), "Cannot bind socket to port range: [" + range +
                                         "].\nCannot bind socket in CKrpcServer::Bind()");
    EXPECT_EQ(capture.text().find("Retry to bind socket: 1 out of 120..."), std::string::npos)
        << capture.text();
}

TEST(KRpcExclusivePortListener, DestructorStopsAListenerThatWasNotStopped) {
    const auto queue = boost::make_shared<accept_queue_t>();
    {
        CKRpcExclusivePortListener listener(static_cast<uint16_t>(test_support::closed_port()),
                                            static_cast<uint16_t>(65535), kLoopbackOnly, nullptr, queue);
        ASSERT_TRUE(listener.WaitStarted());
    }
    EXPECT_EQ(cancel_reason(*queue), "TCP stream was closed");
}

}  // namespace
