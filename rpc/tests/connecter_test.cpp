// The connecter and the reconnecter against a scripted server on loopback: the bytes of the
// connection header and of the forward prelude, the move of the target that answered to the
// front, and which failures count as recoverable.
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/trace_info.h"
#include "network/network_reconnect_ctx.h"
#include "network/tests/net_test_support.h"
#include "rpc/connecter.h"
#include "rpc/reconnecter.h"
#include "rpc/session_types.h"
#include "rpc/tests/scripted_peer.h"
#include "tests/support/what_of.h"

namespace {

using kavorrpc::CConnecter;
using kavorrpc::CReconnecter;
using kavorrpc::STargetEndpoint;
using test_support::bytes_t;
using test_support::peer_conn_t;
using test_support::scripted_server_t;

const guid::guid_t kConnectionOne("{00000000-0000-0000-0000-000000000001}");
const guid::guid_t kTargetId("{a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6}");

boost::shared_ptr<boost::asio::io_context> new_context() {
    return boost::make_shared<boost::asio::io_context>();
}

STargetEndpoint closed_target() {
    return STargetEndpoint(io::net::CNetworkEndpoint("127.0.0.1", test_support::closed_port()));
}

TEST(Connecter, HeaderNamesSessionTypeIdAndReattachFlag) {
    std::vector<bytes_t> headers;
    scripted_server_t server(
        [&](peer_conn_t& peer, size_t) {
            headers.push_back(peer.read(36));
            peer.ack();
            EXPECT_TRUE(peer.at_end());
        },
        2);
    CConnecter connecter(new_context(), server.target(), nullptr, kavorrpc::TransportSessionType());
    connecter.Connect(kConnectionOne, false).reset();
    connecter.Connect(kConnectionOne, true).reset();
    ASSERT_EQ(server.finish(), "");

    const bytes_t type = {0xD7, 0xFC, 0xE2, 0x74, 0xC0, 0x7A, 0xF5, 0x4B,
                          0xA9, 0xC7, 0xBD, 0x93, 0xE1, 0xAA, 0x4E, 0x71};
    const bytes_t id = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0], test_support::concat({type, id, {0, 0, 0, 0}}));
    EXPECT_EQ(headers[1], test_support::concat({type, id, {1, 0, 0, 0}}));
    EXPECT_EQ(connecter.GetConnectedTarget(), server.target());
}

TEST(Connecter, TargetThatAnsweredMovesToTheFront) {
    scripted_server_t server([](peer_conn_t& peer, size_t) {
        peer.read(36);
        peer.ack();
    });
    const STargetEndpoint first = closed_target();
    const STargetEndpoint second = closed_target();
    CConnecter connecter(new_context(), {first, second, server.target()}, nullptr, kavorrpc::MtlSessionType(),
                         0);
    EXPECT_TRUE(connecter.GetConnectedTarget() == STargetEndpoint());
    connecter.Connect(guid::guid_t::Create(), false).reset();
    EXPECT_EQ(server.finish(), "");
    EXPECT_EQ(connecter.GetConnectedTarget(), server.target());
    EXPECT_EQ(connecter.GetTargets(), (STargetEndpoint::list_t{server.target(), first, second}));
}

TEST(Connecter, TargetWithIdIsReachedThroughTheForwardPreludeFirst) {
    // The first connection's prelude is refused: nothing may follow it, as the header waits for
    // the prelude's acknowledge. The second is accepted and its header follows.
    scripted_server_t server(
        [](peer_conn_t& peer, size_t index) {
            EXPECT_EQ(peer.read(16), test_support::guid_bytes(kavorrpc::ForwardSessionType()));
            EXPECT_EQ(peer.read(16), test_support::guid_bytes(kTargetId));
            if (index == 0) {
                peer.refuse("Unknown target.");
                EXPECT_TRUE(peer.at_end());
                return;
            }
            peer.ack();
            EXPECT_EQ(peer.read(16), test_support::guid_bytes(kavorrpc::MtlSessionType()));
            peer.read(20);
            peer.ack();
        },
        2);
    const STargetEndpoint target(server.endpoint(), kTargetId);
    CConnecter refused(new_context(), target, nullptr, kavorrpc::MtlSessionType());
    EXPECT_EQ(test_support::what_of([&] { refused.Connect(guid::guid_t::Create(), false); }),
              "Unknown target.\n--tr:Failed to initialize shared socket connection");
    CConnecter accepted(new_context(), target, nullptr, kavorrpc::MtlSessionType());
    accepted.Connect(guid::guid_t::Create(), false).reset();
    EXPECT_EQ(server.finish(), "");
    EXPECT_TRUE(accepted.GetConnectedTarget().HasTargetId());
}

TEST(Connecter, RefusedHeaderPassesTheServersError) {
    scripted_server_t server([](peer_conn_t& peer, size_t) {
        peer.read(36);
        peer.refuse("Connection is not expected.");
    });
    CConnecter connecter(new_context(), server.target(), nullptr, kavorrpc::MtlSessionType());
    EXPECT_EQ(test_support::what_of([&] { connecter.Connect(guid::guid_t::Create(), false); }),
              "Connection is not expected.");
    EXPECT_EQ(server.finish(), "");
}

// A reconnect context whose state restricts reconnects and never admits one: the attempt
// interval (1 ms) passes without an activation.
boost::shared_ptr<io::CNetworkReconnectCtx> restricted_context() {
    auto options = boost::make_shared<io::CNetworkReconnectOptions>();
    options->Enable(1, 1000);
    auto state = boost::make_shared<io::CNetworkReconnectGlobalState>();
    state->RestrictReconnects();
    return boost::make_shared<io::CNetworkReconnectCtx>(options, state);
}

TEST(Reconnecter, ReattachesWithTheSameIdAndTakesTheAttachersAcknowledge) {
    const guid::guid_t id = guid::guid_t::Create();
    scripted_server_t server([&](peer_conn_t& peer, size_t) {
        EXPECT_EQ(peer.read(16), test_support::guid_bytes(kavorrpc::MtlSessionType()));
        EXPECT_EQ(peer.read_guid(), id);
        EXPECT_EQ(peer.read_u32(), 1u);
        peer.ack();  // the re-attach check
        peer.ack();  // the attacher took the socket
        EXPECT_TRUE(peer.at_end());
    });
    const auto connecter =
        boost::make_shared<CConnecter>(new_context(), server.target(), nullptr, kavorrpc::MtlSessionType());
    CReconnecter reconnecter(connecter, id, io::CreateDisabledReconnectCtx());
    EXPECT_EQ(reconnecter.GetConnectionId(), id);
    reconnecter.Reconnect().reset();
    EXPECT_EQ(server.finish(), "");
}

TEST(Reconnecter, OnlyFailuresANewAttemptMayCureAreRecoverable) {
    scripted_server_t refusing([](peer_conn_t& peer, size_t) {
        peer.read(36);
        peer.ack();
        peer.refuse("Socket attacher is not found.");
    });
    const STargetEndpoint closed = closed_target();
    struct case_t {
        const char* name;
        STargetEndpoint target;
        boost::shared_ptr<io::CNetworkReconnectCtx> context;
        std::string text;  // a line the failure carries
        bool recoverable;
    } cases[] = {
        {"connect refused", closed, io::CreateDisabledReconnectCtx(),
         "--tr:Failed to connect to target endpoint.", true},
        {"restricted", refusing.target(), restricted_context(), "Reconnection is currently restricted.",
         true},
        {"refused by the server", refusing.target(), io::CreateDisabledReconnectCtx(),
         "Socket attacher is not found.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto connecter =
            boost::make_shared<CConnecter>(new_context(), c.target, nullptr, kavorrpc::MtlSessionType());
        CReconnecter reconnecter(connecter, guid::guid_t::Create(), c.context);
        try {
            reconnecter.Reconnect();
            ADD_FAILURE() << "Reconnect returned";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.text), std::string::npos) << what;
            EXPECT_NE(what.find("--tr:Failed to re-establish connection to ["), std::string::npos) << what;
            EXPECT_EQ(reconnecter.IsRecoverable(e), c.recoverable) << what;
        }
    }
    EXPECT_EQ(refusing.finish(), "");
}

}  // namespace
