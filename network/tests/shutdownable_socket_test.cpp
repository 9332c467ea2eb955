// The graceful shutdown against peers that close at once, stay silent, or reset the connection.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "network/shutdownable_socket.h"
#include "network/tests/net_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using test_support::tcp_listener_t;
using test_support::what_of;

class ShutdownableSocketTest : public testing::Test {
protected:
    void SetUp() override {
        client_ = listener_.connect();
        auto device = boost::make_shared<io::socket_dev_t>(listener_.accept(), context_);
        socket_ = boost::make_shared<io::CShutdownableSocket>(std::move(device));
    }
    void TearDown() override {
        if (client_ >= 0) {
            ::close(client_);
        }
    }

    tcp_listener_t listener_;
    boost::shared_ptr<boost::asio::io_context> context_ = boost::make_shared<boost::asio::io_context>();
    int client_ = -1;
    boost::shared_ptr<io::CShutdownableSocket> socket_;
};

TEST_F(ShutdownableSocketTest, APeerThatClosesEndsTheWaitAndOnlyTheDeviceLogs) {
    ASSERT_EQ(::write(client_, "last", 4), 4);
    char buffer[4];
    EXPECT_EQ(socket_->read(buffer, 4), 4u);
    ::shutdown(client_, SHUT_WR);
    test_support::log_capture_t capture;
    socket_->close();
    socket_->close();
    EXPECT_EQ(capture.bodies(), "         | Closing socket device.\n");
    EXPECT_EQ(what_of([&] { socket_->read(buffer, 4); }), "Socket has already been shut down.");
    EXPECT_EQ(what_of([&] { socket_->write(buffer, 4); }), "Socket has already been shut down.");
    // The client sees the end too.
    EXPECT_EQ(::read(client_, buffer, 4), 0);
}

TEST_F(ShutdownableSocketTest, ASilentPeerIsWaitedForUntilTheTimeOutAndThenShutDown) {
    test_support::log_capture_t capture;
    const auto start = std::chrono::steady_clock::now();
    socket_->Shutdown(1);
    const auto waited = std::chrono::steady_clock::now() - start;
    // More than one whole second, and no more than the bound of the last wait step.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::seconds(10));
    const std::string log = capture.bodies();
    EXPECT_EQ(log.rfind("         | ERR |Exception during wait for socket shutdown\n"
                        "         | >>  |Waiting for the connection closure timed out.\n",
                        0),
              0u)
        << log;
    EXPECT_NE(log.find("         | Closing socket device.\n"), std::string::npos) << log;
    char byte;
    EXPECT_EQ(::read(client_, &byte, 1), 0);
}

TEST_F(ShutdownableSocketTest, APeerThatKeepsSendingIsCutOffAtTheTimeOut) {
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        while (!stop.load() && ::send(client_, "data", 4, MSG_NOSIGNAL) == 4) {
        }
    });
    test_support::log_capture_t capture;
    socket_->Shutdown(0);
    stop.store(true);
    ::shutdown(client_, SHUT_RDWR);
    sender.join();
    EXPECT_NE(capture.bodies().find("Waiting for the connection closure timed out."), std::string::npos);
}

TEST_F(ShutdownableSocketTest, AResetPeerEndsTheWaitAndTheShutdownFindsItDisconnected) {
    const linger abort{1, 0};
    ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    ::close(client_);
    client_ = -1;
    test_support::log_capture_t capture;
    socket_->close();
    EXPECT_EQ(
        capture.bodies(),
        "         | Unable to shutdown socket: remote has been closed\n         | Closing socket device.\n");
}

}  // namespace
