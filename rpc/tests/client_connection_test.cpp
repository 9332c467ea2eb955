// The client connection set-up against a scripted server on loopback: the bytes of each step,
// the devices it returns (checked by what arrives through them), the connection types, and the
// switch to a local connection.
#include <sys/socket.h>

#include <future>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/errors/runtime_exc.h"
#include "network/local_connection.h"
#include "network/network_reconnect_ctx.h"
#include "network/network_trottling_ctx.h"
#include "network/reconnect/reconnectable_io_dev.h"
#include "network/reconnect/tests/channel_test_support.h"
#include "network/tcp_io_dev_exc_wrap.h"
#include "network/throttled_io_dev.h"
#include "rpc/client_connection.h"
#include "rpc/session_types.h"
#include "rpc/tests/scripted_peer.h"
#include "rpc/typed_connect.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/tcp_stream_dev.h"
#include "tests/support/what_of.h"

namespace {

using kavorrpc::SClientConnection;
using kavorrpc::STargetEndpoint;
using test_support::bytes_t;
using test_support::peer_conn_t;
using test_support::scripted_server_t;

boost::shared_ptr<boost::asio::io_context> asio_context() {
    return boost::make_shared<boost::asio::io_context>();
}

boost::shared_ptr<io::CNetworkTrottlingCtx> throttling() {
    return boost::make_shared<io::CNetworkTrottlingCtx>();
}

boost::shared_ptr<io::CNetworkReconnectCtx> enabled_reconnects() {
    auto options = boost::make_shared<io::CNetworkReconnectOptions>();
    options->Enable(200, 2000);
    return boost::make_shared<io::CNetworkReconnectCtx>(
        options, boost::make_shared<io::CNetworkReconnectGlobalState>());
}

std::string text_of(const bytes_t& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(ClientConnection, DisabledReconnectsGiveAThrottledDeviceOverTheSocket) {
    scripted_server_t server([](peer_conn_t& peer, size_t) {
        test_support::serve_header(peer, kavorrpc::MtlSessionType());
        test_support::serve_plain_setup(peer);
        // The session's bytes come as they are: no channel packets.
        EXPECT_EQ(text_of(peer.read(4)), "CERT");
        EXPECT_TRUE(peer.at_end());
    });
    auto device = kavorrpc::ConnectToEndpoint(asio_context(), server.target(), throttling(), nullptr,
                                              io::CreateDisabledReconnectCtx(), 0);
    ASSERT_TRUE(boost::dynamic_pointer_cast<io::CThrottledIoDev>(device));
    device->write("CERT", 4);
    device.reset();
    EXPECT_EQ(server.finish(), "");
}

TEST(ClientConnection, EnabledReconnectsGiveAThrottledDeviceOverAReconnectableChannel) {
    std::promise<int> server_end;
    scripted_server_t server([&](peer_conn_t& peer, size_t) {
        test_support::serve_header(peer, kavorrpc::MtlSessionType());
        EXPECT_EQ(peer.read_u32(), 0u);
        peer.write_u32(0);
        const bytes_t frame = {0x72, 0x65, 0x63, 0x6F, 1,    0,    0, 0, 200, 0, 0, 0,
                               0,    0,    0,    0,    0xD0, 0x07, 0, 0, 0,   0, 0, 0};
        EXPECT_EQ(peer.read(24), frame);
        peer.ack();  // the options
        peer.ack();  // the socket attacher is registered
        server_end.set_value(peer.release());
    });
    const auto context = enabled_reconnects();
    auto device =
        kavorrpc::ConnectToEndpoint(asio_context(), server.target(), throttling(), nullptr, context, 0);
    ASSERT_TRUE(boost::dynamic_pointer_cast<io::CThrottledIoDev>(device));
    ASSERT_EQ(server.finish(), "");

    // The bytes travel as channel packets: a channel on the server's end reads them back.
    const auto peer_channel = boost::make_shared<alglib::reconnect::reconnectable_io_dev_t>(
        boost::make_shared<test_support::tcp_stream_dev_t>(server_end.get_future().get()),
        boost::make_shared<test_support::fake_reconnector_t>(), context, "server");
    device->write("ping", 4);
    char received[4] = {};
    ASSERT_EQ(peer_channel->read(received, sizeof received), 4u);
    EXPECT_EQ(std::string(received, 4), "ping");
    device.reset();  // the client's channel closes with the stop exchange
    peer_channel->close();
}

TEST(ClientConnection, ConnectionTypesAreReportedAndTheIdRegisteredHereIsSeen) {
    struct case_t {
        int type;
        int reported;
        bool register_here;
    } cases[] = {{0, 0, false}, {1, 1, false}, {2, 0, true}, {4, 4, false}, {7, 7, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        guid::guid_t id;
        scripted_server_t server([&](peer_conn_t& peer, size_t) {
            EXPECT_EQ(peer.read(16), test_support::guid_bytes(kavorrpc::AuxSessionType1()));
            id = peer.read_guid();
            peer.read_u32();
            if (c.register_here) {
                // As the server side of this very process does before its acknowledge.
                CCommonLibCtx::Instance()->RegisterTransportConnectionId(id);
            }
            peer.ack();
            test_support::serve_plain_setup(peer);
        });
        const SClientConnection record = kavorrpc::OpenClientConnection(
            asio_context(), server.targets(), throttling(), nullptr, kavorrpc::AuxSessionType1(),
            io::CreateDisabledReconnectCtx(), c.type);
        EXPECT_EQ(server.finish(), "");
        EXPECT_EQ(record.connection_type, c.reported);
        EXPECT_EQ(record.connected_target, server.target());
        EXPECT_EQ(record.peer_in_this_process, c.register_here);
        EXPECT_TRUE(record.device);
        if (c.register_here) {
            kavorrpc::UnregisterTransportConnection(id);
            EXPECT_FALSE(CCommonLibCtx::Instance()->IsTransportConnectionIdRegistered(id));
        }
    }
}

TEST(ClientConnection, PipeTypeSwitchesToTheLocalConnectionNamedAfterTheId) {
    std::promise<std::string> local_text;
    scripted_server_t server([&](peer_conn_t& peer, size_t) {
        const guid::guid_t id = test_support::serve_header(peer, kavorrpc::MtlSessionType());
        const auto local = posix::OpenLocalConnectionAsServer("/tmp/" + id.ToAString(), 10000);
        char text[4] = {};
        local->read(text, sizeof text);
        local_text.set_value(std::string(text, 4));
        // The TCP connection carried nothing after the header's acknowledge and is gone.
        EXPECT_TRUE(peer.at_end());
    });
    test_support::log_capture_t capture;
    SClientConnection record =
        kavorrpc::OpenClientConnection(asio_context(), server.targets(), throttling(), nullptr,
                                       kavorrpc::MtlSessionType(), io::CreateDisabledReconnectCtx(), 3);
    EXPECT_EQ(record.connection_type, 3);
    ASSERT_TRUE(boost::dynamic_pointer_cast<api::tcp_io_dev_exc_wrap_t>(record.device));
    record.device->write("pipe", 4);
    EXPECT_EQ(local_text.get_future().get(), "pipe");
    record.device.reset();
    EXPECT_EQ(server.finish(), "");
    EXPECT_NE(capture.text().find("Connecting to pipe: [{"), std::string::npos) << capture.text();
}

TEST(ClientConnection, TypedFormsSendTheirTagsSessionType) {
    const std::vector<guid::guid_t> expected = {kavorrpc::AuxSessionType1(), kavorrpc::AuxSessionType9(),
                                                kavorrpc::AuxSessionType3(), kavorrpc::AuxSessionType11(),
                                                kavorrpc::AuxSessionType5()};
    scripted_server_t server(
        [&](peer_conn_t& peer, size_t index) {
            test_support::serve_header(peer, expected.at(index));
            test_support::serve_plain_setup(peer);
        },
        expected.size());
    const auto targets = server.targets();
    const auto reconnect = io::CreateDisabledReconnectCtx();

    const SClientConnection record = kavorrpc::ConnectTyped<kavorrpc::aux_session_1_tag_t>(
        asio_context(), targets, throttling(), nullptr, reconnect, 2);
    EXPECT_EQ(record.connection_type, 0);
    const SClientConnection through_device = kavorrpc::ConnectTyped<kavorrpc::aux_session_9_tag_t>(
        asio_context(), targets, throttling(), nullptr, reconnect, 2);
    EXPECT_EQ(through_device.connection_type, 0);
    EXPECT_EQ(through_device.connected_target, server.target());
    EXPECT_FALSE(through_device.peer_in_this_process);

    STargetEndpoint reached;
    int final_type = -1;
    EXPECT_TRUE(kavorrpc::ConnectTyped<kavorrpc::aux_session_3_tag_t>(
        asio_context(), targets, reached, throttling(), nullptr, reconnect, 7, final_type));
    EXPECT_EQ(final_type, 7);
    EXPECT_EQ(reached, server.target());
    EXPECT_TRUE(kavorrpc::ConnectTyped<kavorrpc::aux_session_11_tag_t>(asio_context(), targets, reached,
                                                                       throttling(), nullptr, reconnect, 0));
    EXPECT_TRUE(kavorrpc::ConnectTyped<kavorrpc::aux_session_5_tag_t>(asio_context(), targets, reached,
                                                                      throttling(), nullptr, reconnect));
    EXPECT_EQ(server.finish(), "");
}

// A device over a socket whose reads return what one receive brings, as a device may.
class single_receive_dev_t : public io::io_dev_t {
public:
    explicit single_receive_dev_t(int fd) : fd_(fd) {}
    ~single_receive_dev_t() override { ::close(fd_); }
    uint64_t read(void* buffer, uint64_t size) override {
        const ssize_t got = ::recv(fd_, buffer, size, 0);
        return got < 0 ? 0 : static_cast<uint64_t>(got);
    }
    uint64_t write(const void* buffer, uint64_t size) override {
        return static_cast<uint64_t>(::send(fd_, buffer, size, MSG_NOSIGNAL));
    }

private:
    const int fd_;
};

TEST(ClientConnection, ShortReservedAnswerIsAnError) {
    const auto pair = test_support::make_loopback_pair();
    peer_conn_t peer(pair.server);
    const auto device = boost::make_shared<single_receive_dev_t>(pair.client);
    auto exchange = std::async(std::launch::async, [&] {
        return test_support::what_of<exc::runtime_exc_t>([&] { kavorrpc::ExchangeReservedValue(device); });
    });
    EXPECT_EQ(peer.read_u32(), 0u);
    peer.write({0x01, 0x02});
    EXPECT_EQ(exchange.get(),
              "Failed to retrieve value from the binary stream: received less bytes (2) than expected (4).");
}

TEST(ClientConnection, RefusedOptionsEndTheSetUp) {
    scripted_server_t server([](peer_conn_t& peer, size_t) {
        test_support::serve_header(peer, kavorrpc::MtlSessionType());
        peer.read_u32();
        peer.write_u32(0);
        peer.read(24);
        peer.refuse("Reconnect options are not supported.");
        EXPECT_TRUE(peer.at_end());
    });
    test_support::log_capture_t capture;
    EXPECT_EQ(test_support::what_of([&] {
                  kavorrpc::ConnectToEndpoint(asio_context(), server.target(), throttling(), nullptr,
                                              enabled_reconnects(), 0);
              }),
              "Reconnect options are not supported.");
    EXPECT_EQ(server.finish(), "");
    EXPECT_NE(capture.text().find("Sending reconnect options: "), std::string::npos) << capture.text();
    EXPECT_NE(capture.text().find(" Failed."), std::string::npos) << capture.text();
}

}  // namespace
