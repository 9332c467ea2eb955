#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "network/network_reconnect_ctx.h"
#include "network/reconnect/channel_exceptions.h"
#include "network/reconnect/channel_port.h"
#include "network/reconnect/reconnectable_io_dev.h"
#include "network/reconnect/tests/channel_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/tcp_stream_dev.h"
#include "tests/support/what_of.h"

namespace {

using alglib::reconnect::reconnectable_io_dev_t;
using alglib::reconnect::reconnectable_protocol_closed_exc_t;

// Two channels over one loopback connection; a reconnect is never expected, so their reconnectors
// have no connection to give.
class ChannelPairTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pair = test_support::make_loopback_pair();
        auto options = boost::make_shared<io::CNetworkReconnectOptions>();
        options->Enable(200, 2000);
        auto context = boost::make_shared<io::CNetworkReconnectCtx>(
            options, boost::make_shared<io::CNetworkReconnectGlobalState>());
        a_ = boost::make_shared<reconnectable_io_dev_t>(
            boost::make_shared<test_support::tcp_stream_dev_t>(pair.client),
            boost::make_shared<test_support::fake_reconnector_t>(), context, "a");
        b_ = boost::make_shared<reconnectable_io_dev_t>(
            boost::make_shared<test_support::tcp_stream_dev_t>(pair.server),
            boost::make_shared<test_support::fake_reconnector_t>(), context, "b");
    }
    void TearDown() override {
        a_.reset();
        b_.reset();
    }
    static std::string read_text(reconnectable_io_dev_t& channel, size_t size) {
        std::string text(size, '\0');
        text.resize(channel.read(&text[0], size));
        return text;
    }

    boost::shared_ptr<reconnectable_io_dev_t> a_;
    boost::shared_ptr<reconnectable_io_dev_t> b_;
};

TEST_F(ChannelPairTest, ReadsTakeWholePacketsAcrossWritesAndKeepTheRestForTheNextRead) {
    const std::string second = "456789abcdefghijklmn";
    a_->write("0123", 4);
    a_->write(second.data(), second.size());
    EXPECT_EQ(read_text(*b_, 10), "0123456789");
    EXPECT_EQ(read_text(*b_, 14), "abcdefghijklmn");
}

TEST_F(ChannelPairTest, ClosedChannelEndsReadsOnBothSidesAndRefusesWrites) {
    a_->write("0123", 4);
    a_->close();
    // The peer's stop request arrived after the data: the read returns what there is, then the end.
    EXPECT_EQ(read_text(*b_, 10), "0123");
    EXPECT_EQ(test_support::what_of<reconnectable_protocol_closed_exc_t>([&] { read_text(*b_, 1); }),
              "Reconnectable protocol device was closed.");
    EXPECT_THROW(a_->write("x", 1), reconnectable_protocol_closed_exc_t);
    EXPECT_THROW(read_text(*a_, 1), reconnectable_protocol_closed_exc_t);
    try {
        b_->write("x", 1);
        FAIL() << "write returned";
    } catch (const reconnectable_protocol_closed_exc_t& e) {
        EXPECT_STREQ(
            e.what(),
            "Reconnectable protocol device was closed.\n--tr:Failed to write data packet. Packet size: [1].");
        EXPECT_TRUE(e.trace_info().has_event(exc::connection_closed));
    }

    // The peer has completed: its close posts nothing more and returns; a second close does nothing.
    test_support::log_capture_t capture;
    b_->close();
    b_->close();
    a_->close();
    EXPECT_EQ(capture.text().find("Reconnectable stop request was sent"), std::string::npos);
}

TEST_F(ChannelPairTest, ZeroByteTransfersAreWarnedAboutAndSendNothing) {
    test_support::log_capture_t capture;
    char byte = 0;
    EXPECT_EQ(a_->write(&byte, 0), 0u);
    EXPECT_EQ(b_->read(&byte, 0), 0u);
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("alg      | WARN|Reconnectable device: requested to write 0 bytes."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("alg      | WARN|Reconnectable device: requested to read 0 bytes."), std::string::npos)
        << log;
    a_->write("z", 1);
    EXPECT_EQ(read_text(*b_, 1), "z");
}

TEST_F(ChannelPairTest, LargeWritesArriveWholeInBothDirectionsAtOnce) {
    std::string big(3000000, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 7 + i / 251);
    }
    auto a_reads = std::async(std::launch::async, [&] { return read_text(*a_, big.size()); });
    auto b_writes = std::async(std::launch::async, [&] { return b_->write(big.data(), big.size()); });
    EXPECT_EQ(a_->write(big.data(), big.size()), big.size());
    EXPECT_TRUE(read_text(*b_, big.size()) == big);
    EXPECT_EQ(b_writes.get(), big.size());
    EXPECT_TRUE(a_reads.get() == big);
}

// A connection that notes what the channel's port held when it was first closed: whatever the
// close makes fail (either stage, in any order) reports after that.
class port_noting_dev_t : public test_support::tcp_stream_dev_t {
public:
    using tcp_stream_dev_t::tcp_stream_dev_t;

    void watch(boost::shared_ptr<alglib::reconnect::channel_port_t> port) {
        std::lock_guard<std::mutex> lock(mutex_);
        port_ = std::move(port);
    }
    void close() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (port_ && !noted_) {
                noted_ = true;
                at_first_close_ = port_->get_error_description();
            }
        }
        tcp_stream_dev_t::close();
    }
    std::string at_first_close() {
        std::lock_guard<std::mutex> lock(mutex_);
        return at_first_close_;
    }

private:
    std::mutex mutex_;
    boost::shared_ptr<alglib::reconnect::channel_port_t> port_;
    bool noted_ = false;
    std::string at_first_close_;
};

// A channel whose peer says nothing is cut: the read blocked in it ends at once with the forced
// close, the cut neither waits for the peer nor reconnects, the peer's connection ends, and the
// close that follows runs no stop exchange. The cut's own error is in the port before the
// connection closes: a stage that meets the closed connection first must not hand the reader its
// failure instead.
TEST(ReconnectableChannelAbort, EndsABlockedReadAtOnceWithoutThePeerAndCloseRunsNoStopExchange) {
    test_support::log_capture_t capture;
    const auto pair = test_support::make_loopback_pair();
    auto options = boost::make_shared<io::CNetworkReconnectOptions>();
    options->Enable(200, 60000);
    auto context = boost::make_shared<io::CNetworkReconnectCtx>(
        options, boost::make_shared<io::CNetworkReconnectGlobalState>());
    const auto reconnector = boost::make_shared<test_support::fake_reconnector_t>();
    const auto connection = boost::make_shared<port_noting_dev_t>(pair.client);
    auto channel = boost::make_shared<reconnectable_io_dev_t>(connection, reconnector, context, "cut");
    connection->watch(channel->get_port());
    auto reader = std::async(std::launch::async, [&] {
        char byte = 0;
        return test_support::what_of<alglib::reconnect::force_close_exc_t>([&] { channel->read(&byte, 1); });
    });
    ASSERT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);  // it waits
    channel->abort();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reader.get(), "Connection was forcibly closed.");
    EXPECT_EQ(connection->at_first_close(), "Connection was forcibly closed.");
    char byte = 0;
    EXPECT_EQ(::recv(pair.server, &byte, 1, 0), 0);  // the peer's connection ended, with nothing sent
    auto closing = std::async(std::launch::async, [&] { channel->close(); });
    EXPECT_EQ(closing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    closing.get();
    channel.reset();
    ::close(pair.server);
    EXPECT_EQ(reconnector->reconnects(), 0);
    const std::string log = capture.text();
    EXPECT_EQ(log.find("Reconnectable stop request was sent"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unable to stop reconnectable receiver."), std::string::npos) << log;
}

// `size` bytes from `fd`, or fewer when it ends or nothing comes for 10 s.
std::string receive_bytes(int fd, size_t size) {
    std::string bytes;
    while (bytes.size() < size) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 10000) <= 0) {
            break;
        }
        char buffer[64];
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, size - bytes.size()), 0);
        if (got <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

// A channel whose connection broke and whose reconnector handed it a new one, on which the
// post-reconnect handshake runs: the peer of `fresh` says nothing there.
struct reattaching_channel_t {
    explicit reattaching_channel_t(uint64_t attempt_ms) {
        auto options = boost::make_shared<io::CNetworkReconnectOptions>();
        options->Enable(attempt_ms, 60000);
        auto context = boost::make_shared<io::CNetworkReconnectCtx>(
            options, boost::make_shared<io::CNetworkReconnectGlobalState>());
        reconnector->add_device(boost::make_shared<test_support::tcp_stream_dev_t>(fresh.client));
        channel = boost::make_shared<reconnectable_io_dev_t>(
            boost::make_shared<test_support::tcp_stream_dev_t>(broken.client), reconnector, context,
            "reattach");
        ::shutdown(broken.server, SHUT_RDWR);
    }
    ~reattaching_channel_t() {
        channel.reset();
        ::close(broken.server);
        ::close(fresh.server);
    }

    const test_support::loopback_pair_t broken = test_support::make_loopback_pair();
    const test_support::loopback_pair_t fresh = test_support::make_loopback_pair();
    const boost::shared_ptr<test_support::fake_reconnector_t> reconnector =
        boost::make_shared<test_support::fake_reconnector_t>();
    boost::shared_ptr<reconnectable_io_dev_t> channel;
};

// The cut reaches a handshake under way on a connection that is not the channel's yet: the close
// that follows ends at once instead of waiting for a peer that says nothing.
TEST(ReconnectableChannelAbort, EndsAHandshakeUnderWayOnTheNewConnectionAndCloseEndsAtOnce) {
    test_support::log_capture_t capture;
    reattaching_channel_t c(5000);
    // This side's status frame: the handshake now waits for the peer's.
    ASSERT_EQ(receive_bytes(c.fresh.server, 8).size(), 8u);
    c.channel->abort();
    auto closing = std::async(std::launch::async, [&] { c.channel->close(); });
    const bool ended = closing.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    if (!ended) {
        ::shutdown(c.fresh.server, SHUT_RDWR);  // what ended the handshake before
    }
    EXPECT_TRUE(ended) << "close still waits after 1 s";
    closing.get();
    EXPECT_EQ(receive_bytes(c.fresh.server, 1), "");  // the new connection was closed
    EXPECT_EQ(c.reconnector->reconnects(), 1);
    const std::string log = capture.text();
    EXPECT_EQ(log.find("Unable to stop reconnectable receiver."), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to perform IO device reconnection."), std::string::npos) << log;
}

// A peer that says nothing on the new connection holds the attempt until the handshake's
// deadline (the attempt interval, at least a second): its connection is closed then and the next
// attempt follows.
TEST(ReconnectEngineHandshake, APeerSilentOnTheNewConnectionFailsTheAttemptAtTheDeadline) {
    test_support::log_capture_t capture;
    std::promise<void> next_attempt;
    reattaching_channel_t c(200);
    c.reconnector->add_attempt([&]() -> boost::shared_ptr<io::io_dev_t> {
        next_attempt.set_value();
        throw exc::runtime_exc_t("No more connections.");
    });
    ASSERT_EQ(receive_bytes(c.fresh.server, 8).size(), 8u);
    const bool retried =
        next_attempt.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!retried) {
        ::shutdown(c.fresh.server, SHUT_RDWR);
    }
    ASSERT_TRUE(retried) << "the handshake still waits after 20 s";
    EXPECT_EQ(receive_bytes(c.fresh.server, 1), "");  // closed at the deadline
    EXPECT_EQ(c.reconnector->reconnects(), 2);
}

}  // namespace
