// The socket attacher hands a re-attached loopback socket to the waiting channel and confirms it
// to the client; the attachers map keeps attachers by connection id only while they live.
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/trace_info.h"
#include "network/network_reconnect_ctx.h"
#include "rpc/socket_attacher.h"
#include "rpc/tests/scripted_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/tcp_stream_dev.h"
#include "tests/support/what_of.h"

namespace {

using kavorrpc::CAttachersMap;
using kavorrpc::CSocketAttacher;
using test_support::bytes_t;
using test_support::peer_conn_t;

boost::shared_ptr<io::CNetworkReconnectCtx> context_with_interval(uint64_t attempt_interval_ms) {
    auto options = boost::make_shared<io::CNetworkReconnectOptions>();
    options->Enable(attempt_interval_ms, 60000);
    return boost::make_shared<io::CNetworkReconnectCtx>(
        options, boost::make_shared<io::CNetworkReconnectGlobalState>());
}

// A socket device as the server's client processor hands it over, and the client's end of its
// connection.
struct attached_connection_t {
    attached_connection_t() {
        const auto pair = test_support::make_loopback_pair();
        device = boost::make_shared<test_support::tcp_stream_dev_t>(pair.server);
        client = std::make_unique<peer_conn_t>(pair.client);
    }
    boost::shared_ptr<io::io_dev_t> device;
    std::unique_ptr<peer_conn_t> client;
};

const bytes_t kPositiveAck = {0xFF, 0xFF, 0xFF, 0xFF};

TEST(SocketAttacher, SocketAttachedBeforeReconnectIsTakenAtOnceAndConfirmedOnce) {
    CSocketAttacher attacher(context_with_interval(5000));
    attached_connection_t connection;
    attacher.Attach(connection.device);
    EXPECT_EQ(attacher.Reconnect(), connection.device);
    EXPECT_EQ(connection.client->read(4), kPositiveAck);
    connection.device.reset();
    EXPECT_TRUE(connection.client->at_end());
    // Taken: nothing is waiting any more.
    EXPECT_FALSE(attacher.WaitAttached(0));
}

TEST(SocketAttacher, ReconnectWaitsForTheAttach) {
    CSocketAttacher attacher(context_with_interval(60000));
    attached_connection_t connection;
    auto taken = std::async(std::launch::async, [&] { return attacher.Reconnect(); });
    attacher.Attach(connection.device);
    EXPECT_EQ(taken.get(), connection.device);
    EXPECT_EQ(connection.client->read(4), kPositiveAck);
}

TEST(SocketAttacher, SecondAttachReplacesTheFirst) {
    CSocketAttacher attacher(context_with_interval(5000));
    attached_connection_t first;
    attached_connection_t second;
    test_support::log_capture_t capture;
    attacher.Attach(first.device);
    attacher.Attach(second.device);
    EXPECT_NE(capture.text().find("Another socket has already been attached and will be reset."),
              std::string::npos);
    EXPECT_TRUE(attacher.WaitAttached(60000));
    EXPECT_EQ(attacher.Reconnect(), second.device);
    EXPECT_EQ(second.client->read(4), kPositiveAck);
}

TEST(SocketAttacher, NoSocketWithinTheIntervalIsARecoverableFailure) {
    CSocketAttacher attacher(context_with_interval(0));
    try {
        attacher.Reconnect();
        FAIL() << "Reconnect returned";
    } catch (const exc::exc_base_t& e) {
        EXPECT_STREQ(e.what(), "Timeout reached.\nNo connection was accepted during timeout interval.");
        EXPECT_TRUE(e.trace_info().has_event(exc::connection_failure));
        EXPECT_TRUE(attacher.IsRecoverable(e));
    }
    EXPECT_FALSE(attacher.IsRecoverable(exc::runtime_exc_t("Refused.")));
}

TEST(SocketAttacher, FailedReconnectStateRefusesTheSocket) {
    const auto context = context_with_interval(5000);
    context->GetStopEvent()->Signal();
    CSocketAttacher attacher(context);
    attached_connection_t connection;
    test_support::log_capture_t capture;
    attacher.Attach(connection.device);
    EXPECT_NE(capture.text().find("Unable to attach socket."), std::string::npos) << capture.text();
    // A negative acknowledge with the state's error text.
    EXPECT_EQ(connection.client->read_u32(), 0xFFFFFFFEu);
    const uint32_t length = connection.client->read_u32();
    const bytes_t text = connection.client->read(length);
    EXPECT_NE(
        std::string(text.begin(), text.end()).find("Global network reconnection state is set to failed."),
        std::string::npos);
    EXPECT_FALSE(attacher.WaitAttached(0));
}

// The channel is cut while its engine waits for the client's socket (the wait may be as long as
// the interval the client asked for): the wait ends at once, and neither a later Reconnect nor a
// later socket waits for anything.
TEST(SocketAttacher, AbortEndsAWaitingReconnectAndRefusesLaterSockets) {
    CSocketAttacher attacher(context_with_interval(600000));
    auto waiting = std::async(std::launch::async, [&] {
        return test_support::what_of<exc::runtime_exc_t>([&] { attacher.Reconnect(); });
    });
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);  // it waits
    attacher.Abort();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), "Connection was forcibly closed.");
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { attacher.Reconnect(); }),
              "Connection was forcibly closed.");

    attached_connection_t connection;
    test_support::log_capture_t capture;
    attacher.Attach(connection.device);
    EXPECT_NE(capture.text().find("Unable to attach socket."), std::string::npos) << capture.text();
    EXPECT_EQ(connection.client->read_u32(), 0xFFFFFFFEu);
    const uint32_t length = connection.client->read_u32();
    const bytes_t text = connection.client->read(length);
    EXPECT_EQ(std::string(text.begin(), text.end()), "Connection was forcibly closed.");
}

TEST(AttachersMap, KeepsOneLiveAttacherPerIdAndForgetsGoneOnes) {
    CAttachersMap attachers;
    const guid::guid_t id("{00000000-0000-0000-0000-00000000000a}");
    const auto context = context_with_interval(5000);
    auto first = attachers.Create(id, context);
    EXPECT_EQ(attachers.Get(id), first);
    EXPECT_EQ(test_support::what_of<exc::runtime_exc_t>([&] { attachers.Create(id, context); }),
              "Unable to create attacher: already exists.");

    first.reset();
    test_support::log_capture_t capture;
    EXPECT_FALSE(attachers.Get(id));
    EXPECT_NE(
        capture.text().find("Socket attacher for connection [{00000000-0000-0000-0000-00000000000a}] was "
                            "destroyed."),
        std::string::npos)
        << capture.text();
    // The entry went with the look-up: a second one says nothing.
    EXPECT_FALSE(attachers.Get(id));
    EXPECT_EQ(capture.text().find("was destroyed.", capture.text().find("was destroyed.") + 1),
              std::string::npos);

    const auto second = attachers.Create(id, context);
    EXPECT_EQ(attachers.Get(id), second);

    // Purge drops gone attachers silently and keeps live ones.
    const guid::guid_t other("{00000000-0000-0000-0000-00000000000b}");
    attachers.Create(other, context).reset();
    attachers.Purge();
    EXPECT_FALSE(attachers.Get(other));
    EXPECT_EQ(capture.text().find("[{00000000-0000-0000-0000-00000000000b}]"), std::string::npos);
    EXPECT_EQ(attachers.Get(id), second);
}

}  // namespace
