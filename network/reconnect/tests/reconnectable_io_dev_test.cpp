#include <sys/socket.h>

#include <chrono>
#include <future>
#include <string>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "network/network_reconnect_ctx.h"
#include "network/reconnect/channel_exceptions.h"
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

// A channel whose peer says nothing is cut: the read blocked in it ends at once with the forced
// close, the cut neither waits for the peer nor reconnects, the peer's connection ends, and the
// close that follows runs no stop exchange.
TEST(ReconnectableChannelAbort, EndsABlockedReadAtOnceWithoutThePeerAndCloseRunsNoStopExchange) {
    test_support::log_capture_t capture;
    const auto pair = test_support::make_loopback_pair();
    auto options = boost::make_shared<io::CNetworkReconnectOptions>();
    options->Enable(200, 60000);
    auto context = boost::make_shared<io::CNetworkReconnectCtx>(
        options, boost::make_shared<io::CNetworkReconnectGlobalState>());
    const auto reconnector = boost::make_shared<test_support::fake_reconnector_t>();
    auto channel = boost::make_shared<reconnectable_io_dev_t>(
        boost::make_shared<test_support::tcp_stream_dev_t>(pair.client), reconnector, context, "cut");
    auto reader = std::async(std::launch::async, [&] {
        char byte = 0;
        return test_support::what_of<alglib::reconnect::force_close_exc_t>([&] { channel->read(&byte, 1); });
    });
    ASSERT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);  // it waits
    channel->abort();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reader.get(), "Connection was forcibly closed.");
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

}  // namespace
