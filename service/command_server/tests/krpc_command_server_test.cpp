// The command server as CreateKRpcServer assembles it, over the MTL session factory and a real
// certificate store in a temporary folder, on a free loopback port: the kRPC set-up byte by byte
// from raw clients, the session types it refuses, forwarding, transport pools, reconnects, and
// its stop.
#include <dirent.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/streams/io_dev_pool.h"
#include "CommonLib/streams/zlib_util.h"
#include "mtl/transport_command_set.h"
#include "mtl/utility/frame_budget.h"
#include "network/network_reconnect_ctx.h"
#include "network/network_reconnect_global_state.h"
#include "network/network_reconnect_options.h"
#include "network/network_trottling_ctx.h"
#include "network/socket_ip.h"
#include "network/tests/net_test_support.h"
#include "rpc/client_connection.h"
#include "rpc/pooled_connections.h"
#include "rpc/session_admission.h"
#include "rpc/session_types.h"
#include "rpc/waiting_connections.h"
#include "service/certs/cert_storage.h"
#include "service/certs/pairing_manager.h"
#include "service/certs/storage_fingerprint_verifier.h"
#include "service/command_server/mtl_ssl_server.h"
#include "service/command_server/tests/command_server_support.h"
#include "service/invoke/service_mtl_invoke_dispatcher.h"
#include "tests/support/allocation_watch.h"
#include "tests/support/connection_flood.h"
#include "tests/support/log_capture.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using test_support::bytes_t;
using test_support::concat;
using test_support::guid_bytes;
using test_support::peer_conn_t;
using test_support::TestIdentity;
using test_support::u32_bytes;

const bytes_t kAck{0xFF, 0xFF, 0xFF, 0xFF};
const bytes_t kRefusal{0xFE, 0xFF, 0xFF, 0xFF};
const bytes_t kZero{0, 0, 0, 0};
const bytes_t kCert{0x43, 0x45, 0x52, 0x54};

class KRpcCommandServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::signal(SIGPIPE, SIG_IGN);
        server_identity_ = new TestIdentity(TestIdentity::SelfSigned(test_support::CertSpec()));
        client_identity_ = new TestIdentity(TestIdentity::SelfSigned(test_support::CertSpec()));
    }
    static void TearDownTestSuite() {
        delete server_identity_;
        delete client_identity_;
    }

    void SetUp() override {
        test_support::write_pem_pair(*server_identity_, folder_.path());
        test_support::make_directory(folder_.path() + "/client");
        client_identity_->cert.WritePem(folder_.path() + "/client/cert_client.pem");
        store_ = boost::make_shared<CCertStorage>(folder_.path());
        sets_ = {
            boost::make_shared<mtl::CMtlCommandSet>(boost::make_shared<mtl::CServiceMtlInvokeDispatcher>())};
    }

    void TearDown() override { stop(); }

    void start(int32_t handshake_timeout_ms = mtl::server::CMtlSessionFactory::kHandshakeTimeoutMs,
               const kavorrpc::session_start_limits_t& limits = kavorrpc::session_start_limits_t()) {
        port_ = static_cast<uint16_t>(test_support::closed_port());
        mtl::CreateKRpcServer(
            server_, sets_, sets_, store_, boost::make_shared<CStorageFingerprintVerifier>(store_), port_,
            port_, kavorrpc::server::listener::SListenerOptions{true, false, false, true}, nullptr,
            forwarders_, boost::make_shared<CDummyPairingManager>(), handshake_timeout_ms, limits);
    }
    void stop() {
        server_.second.reset();
        server_.first.reset();
    }

    std::unique_ptr<peer_conn_t> connect() {
        return std::make_unique<peer_conn_t>(test_support::connect_loopback(port_));
    }

    // The MTL session type, a new connection id and the reattach flag.
    static bytes_t mtl_header(const guid::guid_t& id, uint32_t reattach) {
        return concat({guid_bytes(kavorrpc::MtlSessionType()), guid_bytes(id), u32_bytes(reattach)});
    }

    // The whole set-up of a plain MTL connection and the "CERT" tag, checked byte by byte.
    std::unique_ptr<peer_conn_t> open_mtl_connection() {
        auto peer = connect();
        peer->write(concat(
            {mtl_header(guid::guid_t::Create(), 0), u32_bytes(12345), test_support::reco_frame(false)}));
        EXPECT_EQ(peer->read(4), kAck);
        EXPECT_EQ(peer->read(4), kZero);
        EXPECT_EQ(peer->read(4), kAck);
        peer->write(kCert);
        EXPECT_EQ(peer->read(4), kAck);
        return peer;
    }

    // One whole session from `source` (its set-up, the TLS handshake, one call); false on any
    // failure on the way.
    bool trusted_session(const char* source) {
        try {
            peer_conn_t peer(test_support::connect_loopback_from(source, port_));
            write_set_up(peer);
            return trusted_session_over(peer);
        } catch (const std::exception&) {
            return false;
        }
    }

    // The rest of such a session over a connection whose set-up bytes are written already.
    bool trusted_session_over(peer_conn_t& peer) {
        try {
            if (peer.read(4) != kAck || peer.read(4) != kZero || peer.read(4) != kAck) {
                return false;
            }
            peer.write(kCert);
            if (peer.read(4) != kAck) {
                return false;
            }
            test_support::mtl_client_t client(
                boost::make_shared<test_support::tcp_stream_dev_t>(peer.release()), client_identity_,
                fingerprint_of(*client_identity_));
            const bool answered =
                client.rpc("GetVersion").find("<OutputArguments><version value=") != std::string::npos;
            client.finish();
            return answered;
        } catch (const std::exception&) {
            return false;
        }
    }

    // What a trusted client's sessions met: how many were served in full, and the slowest time
    // from the connect to the answer of a session's first call.
    struct trusted_sessions_t {
        int served = 0;
        int64_t slowest_start_ms = 0;
        std::string first_failure;
    };

    // One whole session from `source` with `calls` calls, counted into `sessions`.
    void timed_trusted_session(const char* source, int calls, trusted_sessions_t& sessions) {
        const auto began = std::chrono::steady_clock::now();
        try {
            peer_conn_t peer(test_support::connect_loopback_from(source, port_));
            write_set_up(peer);
            if (peer.read(4) != kAck || peer.read(4) != kZero || peer.read(4) != kAck) {
                throw std::runtime_error("the set-up was refused");
            }
            peer.write(kCert);
            if (peer.read(4) != kAck) {
                throw std::runtime_error("the tag was refused");
            }
            test_support::mtl_client_t client(
                boost::make_shared<test_support::tcp_stream_dev_t>(peer.release()), client_identity_,
                fingerprint_of(*client_identity_));
            for (int call = 0; call < calls; ++call) {
                const std::string answer = client.rpc("GetVersion");
                if (answer.find("<OutputArguments><version value=") == std::string::npos) {
                    throw std::runtime_error(answer);
                }
                if (call == 0) {
                    sessions.slowest_start_ms = std::max<int64_t>(
                        sessions.slowest_start_ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now() - began)
                                                       .count());
                }
            }
            client.finish();
            ++sessions.served;
        } catch (const std::exception& e) {
            if (sessions.first_failure.empty()) {
                sessions.first_failure = std::string(source) + ": " + e.what();
            }
        }
    }

    // The kRPC set-up of a plain MTL connection, all at once.
    static void write_set_up(peer_conn_t& peer) {
        peer.write(concat(
            {mtl_header(guid::guid_t::Create(), 0), u32_bytes(12345), test_support::reco_frame(false)}));
    }

    // A session over a reconnectable channel (test_support::open_channel_session); empty `mtl`
    // when a step failed, with the failure added to the test's.
    std::unique_ptr<test_support::channel_client_t> open_channel_session() {
        try {
            return test_support::open_channel_session(port_, *client_identity_);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            return std::make_unique<test_support::channel_client_t>();
        }
    }

    static std::string fingerprint_of(const TestIdentity& identity) {
        return test_support::sha1_fingerprint(identity.cert);
    }

    static TestIdentity* server_identity_;
    static TestIdentity* client_identity_;
    test_support::temp_folder_t folder_{"krpc_command_server"};
    boost::shared_ptr<CCertStorage> store_;
    mtl::command_sets_t sets_;
    kavorrpc::server::CConnectionForwarderMap::ptr_t forwarders_ =
        kavorrpc::server::CreateConnectionForwarderMap();
    mtl::krpc_server_pair_t server_;
    uint16_t port_ = 0;
};

TestIdentity* KRpcCommandServerTest::server_identity_ = nullptr;
TestIdentity* KRpcCommandServerTest::client_identity_ = nullptr;

TEST_F(KRpcCommandServerTest, AnMtlClientIsAnsweredStepByStepAndRunsItsSession) {
    start();
    // The session type as it travels.
    EXPECT_EQ(guid_bytes(kavorrpc::MtlSessionType()),
              (bytes_t{0x73, 0x5e, 0x9e, 0x31, 0x33, 0x09, 0xa4, 0x41, 0xab, 0x94, 0x52, 0x4b, 0x84, 0x8d,
                       0xd9, 0x86}));
    auto peer = open_mtl_connection();
    test_support::mtl_client_t client(boost::make_shared<test_support::tcp_stream_dev_t>(peer->release()),
                                      client_identity_, fingerprint_of(*client_identity_));
    EXPECT_NE(client.rpc("GetVersion").find("<OutputArguments><version value="), std::string::npos);
    client.finish();
}

TEST_F(KRpcCommandServerTest, ConnectionsTheServerCannotServeAreClosedOrRefused) {
    start();
    test_support::log_capture_t capture;
    {
        auto peer = connect();
        peer->write(guid_bytes(kavorrpc::AuxSessionType1()));
        EXPECT_TRUE(peer->at_end());  // closed, nothing sent
        EXPECT_TRUE(
            capture.wait_for("Cannot find appropriate session type guid: "
                             "[{c3d2253a-8c65-4a9e-b75f-afbd37cc965d}]. Closing processing thread."));
    }
    {
        auto peer = connect();
        peer->write(mtl_header(guid::guid_t::Create(), 1));
        EXPECT_EQ(peer->read(4), kRefusal);
        EXPECT_EQ(test_support::read_refusal_text(*peer), "Unable to reattach connection.");
        EXPECT_TRUE(peer->at_end());
        EXPECT_TRUE(capture.wait_for("Kavor RPC client processor thread is broken"));
    }
    {
        auto peer = connect();
        peer->write(bytes_t{1, 2, 3});
    }  // closed before the session type was complete
    EXPECT_TRUE(capture.wait_for("TCP connection is closed."));
    EXPECT_NE(capture.text().find("Client connected..."), std::string::npos);
    EXPECT_NE(capture.text().find("Failed to handle raw socket session."), std::string::npos);
}

class recording_forwarder_t : public kavorrpc::server::IConnectionForwarder {
public:
    void Forward(const boost::shared_ptr<api::CSocketIP>& socket) override { taken.set_value(socket); }
    std::promise<boost::shared_ptr<api::CSocketIP>> taken;
};

TEST_F(KRpcCommandServerTest, AForwardRequestHandsTheConnectionToItsForwarderOrNamesTheUnknownId) {
    const guid::guid_t registered = guid::guid_t::Create();
    const auto forwarder = boost::make_shared<recording_forwarder_t>();
    forwarders_->Register(registered, forwarder);
    start();
    test_support::log_capture_t capture;
    {
        auto peer = connect();
        peer->write(concat({guid_bytes(kavorrpc::ForwardSessionType()), guid_bytes(registered)}));
        EXPECT_EQ(peer->read(4), kAck);
        peer->write(bytes_t{'n', 'e', 'x', 't'});
        const auto socket = forwarder->taken.get_future().get();
        char received[4] = {0, 0, 0, 0};
        socket->Recv(received, sizeof received, 10);
        EXPECT_EQ(std::string(received, 4), "next");  // the bytes after the request are the forwarder's
    }
    const guid::guid_t unknown = guid::guid_t::Create();
    auto peer = connect();
    peer->write(concat({guid_bytes(kavorrpc::ForwardSessionType()), guid_bytes(unknown)}));
    EXPECT_EQ(peer->read(4), kRefusal);
    EXPECT_EQ(test_support::read_refusal_text(*peer),
              "Connection forwarder with ID " + unknown.ToAString() + " not registered");
    EXPECT_TRUE(peer->at_end());
    EXPECT_TRUE(capture.wait_for("Failed to forward connection. Target ID: " + unknown.ToAString()));
}

TEST_F(KRpcCommandServerTest, TransportConnectionsEndInTheirPool) {
    start();
    test_support::log_capture_t capture;
    {
        const uint32_t unknown_pool = CCommonLibCtx::Instance()->FindFreePoolIdFrom(7000);
        auto peer = connect();
        peer->write(concat({guid_bytes(kavorrpc::TransportSessionType()), guid_bytes(guid::guid_t::Create()),
                            u32_bytes(0), u32_bytes(unknown_pool)}));
        EXPECT_EQ(peer->read(4), kAck);
        EXPECT_EQ(peer->read(4), kRefusal);
        EXPECT_EQ(test_support::read_refusal_text(*peer),
                  "Unable to find connections pool by id: " + std::to_string(unknown_pool) + ".");
        EXPECT_TRUE(capture.wait_for("--tr:Failed to queue connection to the transport connections pool."));
        EXPECT_NE(capture.text().find("--tr:Failed to get transport connections pool."), std::string::npos);
    }
    const auto pool = boost::make_shared<io::io_dev_pool_t>(boost::shared_ptr<void>(), 0);
    const uint32_t pool_id = CCommonLibCtx::Instance()->RegisterPoolWithFreeId(7000, pool);
    kavorrpc::OpenPooledConnections(
        static_cast<int>(pool_id), 2, boost::make_shared<boost::asio::io_context>(),
        {kavorrpc::STargetEndpoint(io::net::CNetworkEndpoint("127.0.0.1", port_))},
        boost::make_shared<io::CNetworkTrottlingCtx>(), nullptr, io::CreateDisabledReconnectCtx(), 0);
    std::vector<guid::guid_t> ids;
    pool->get_ids_by_kind(io::io_dev_pool_t::kTransport, ids);
    EXPECT_EQ(ids.size(), 2u);
    std::vector<boost::shared_ptr<io::io_dev_t>> devices;
    pool->get_devices_by_kind(io::io_dev_pool_t::kTransport, devices);
    EXPECT_EQ(devices.size(), 2u);
    EXPECT_NE(capture.text().find(
                  "Received request for incoming transport connection (type: transport, remote peer "
                  "'remote: "),
              std::string::npos);
}

TEST_F(KRpcCommandServerTest, AReattachedConnectionGoesToItsChannelAndNoNewSession) {
    start();
    test_support::log_capture_t capture;
    const guid::guid_t id = guid::guid_t::Create();
    auto first = connect();
    first->write(concat({mtl_header(id, 0), u32_bytes(0), test_support::reco_frame(true, 5000, 60000)}));
    EXPECT_EQ(first->read(4), kAck);
    EXPECT_EQ(first->read(4), kZero);
    EXPECT_EQ(first->read(4), kAck);  // the options
    EXPECT_EQ(first->read(4), kAck);  // the attacher is made: the session runs over a reconnectable channel

    auto second = connect();
    second->write(mtl_header(id, 1));
    EXPECT_EQ(second->read(4), kAck);
    EXPECT_TRUE(capture.wait_for("Socket connection [" + id.ToAString() + "] was reattached."));
    // The first connection breaks: the channel takes the waiting socket over and says so on it.
    first.reset();
    EXPECT_EQ(second->read(4), kAck);
    second.reset();
    EXPECT_EQ(capture.text().find("Accepting new ssl mtl client"),
              std::string::npos);  // no session of its own
}

TEST_F(KRpcCommandServerTest, AStoreWithoutServerCertificateOpensNoPort) {
    ::unlink((folder_.path() + "/cert.pem").c_str());
    ::unlink((folder_.path() + "/key.pem").c_str());
    store_ = boost::make_shared<CCertStorage>(folder_.path());
    // Two command sets of one class: the class is named once.
    sets_.push_back(
        boost::make_shared<mtl::CMtlCommandSet>(boost::make_shared<mtl::CServiceMtlInvokeDispatcher>()));
    const std::string error = test_support::what_of([&] { start(); });
    EXPECT_EQ(
        error,
        "The MTL server certificate & key are not available.\n--tr:Failed to initialize MTL SSL server. "
        "Classes: Transport, port range: [" +
            std::to_string(port_) + "-" + std::to_string(port_) + "]");
    EXPECT_TRUE(test_support::loopback_port_is_free(port_));
}

TEST_F(KRpcCommandServerTest, APortHeldByAnotherListenerFailsTheAssembly) {
    test_support::tcp_listener_t holder("127.0.0.1");
    const auto port = static_cast<uint16_t>(holder.port());
    const std::string error = test_support::what_of([&] {
        mtl::CreateKRpcServer(server_, sets_, sets_, store_,
                              boost::make_shared<CStorageFingerprintVerifier>(store_), port, port,
                              kavorrpc::server::listener::SListenerOptions{true, false, false, true}, nullptr,
                              forwarders_, boost::make_shared<CDummyPairingManager>());
    });
    EXPECT_EQ(error,
              "Failed to start Kavor RPC Server listener\n--tr:Failed to initialize MTL SSL server. Classes: "
              "Transport, port range: [" +
                  std::to_string(port) + "-" + std::to_string(port) + "]");
    EXPECT_FALSE(server_.second);
}

// A client stalls its handshake: another client's session is not held up by it, and the stalled
// connection is closed once the handshake time-out has passed.
TEST_F(KRpcCommandServerTest, AStalledHandshakeHoldsOnlyItsOwnConnection) {
    for (const int32_t timeout_ms : {600000, 300}) {
        SCOPED_TRACE(timeout_ms);
        start(timeout_ms);
        auto stalled = open_mtl_connection();
        {
            auto raw = boost::make_shared<test_support::tcp_stream_dev_t>(::dup(stalled->fd()));
            io::binary_stream_tt stream(raw);
            io::write_utf16_string(stream, fingerprint_of(*client_identity_));
        }  // and nothing of its TLS handshake
        if (timeout_ms > 300) {
            auto peer = open_mtl_connection();
            test_support::mtl_client_t client(
                boost::make_shared<test_support::tcp_stream_dev_t>(peer->release()), client_identity_,
                fingerprint_of(*client_identity_));
            EXPECT_NE(client.rpc("GetVersion").find("<OutputArguments><version value="), std::string::npos);
            client.finish();
            pollfd waiting{stalled->fd(), POLLIN, 0};
            EXPECT_EQ(::poll(&waiting, 1, 0), 0);  // the stalled connection is still open and silent
        } else {
            EXPECT_TRUE(stalled->at_end());
        }
        stop();
    }
}

// A frame that announces 1 GiB (within the limit), brings 1.5 MiB and hangs up: the session's
// reader took memory for the bytes that came, not for the announced length.
TEST_F(KRpcCommandServerTest, AnAnnouncedGibibyteFrameCostsTheServerLittle) {
    if (!test_support::kAllocationsWatched) {
        GTEST_SKIP() << "needs the address sanitizer's allocation hooks";
    }
    start();
    test_support::log_capture_t capture;
    auto peer = open_mtl_connection();
    auto client = std::make_unique<test_support::mtl_client_t>(
        boost::make_shared<test_support::tcp_stream_dev_t>(peer->release()), client_identity_,
        fingerprint_of(*client_identity_));
    EXPECT_NE(client->rpc("GetVersion").find("<OutputArguments><version value="), std::string::npos);
    const std::vector<char> part((3u << 20) / 2, 'x');
    test_support::allocation_watch_t watch;
    const unsigned char length[4] = {0x00, 0x00, 0x00, 0x40};
    client->tls()->write(length, sizeof length);
    client->tls()->write(part.data(), part.size());
    // The connection ends under the TLS layer, as a peer that goes away does.
    dynamic_cast<io::closeable_dev_t&>(*client->connection()).close();
    client.reset();
    EXPECT_TRUE(capture.wait_for("Kavor RPC client processor thread is broken"));
    // Over TLS the device reports the end itself; over a device that returns short, the stream
    // says "Unable to read data from stream" (the stream's own tests).
    EXPECT_NE(capture.text().find("Failed to read MTL command from the stream"), std::string::npos)
        << capture.text();
    EXPECT_LE(watch.largest(), size_t(8) << 20);
}

TEST_F(KRpcCommandServerTest, DestroyingTheServerStopsSessionsAndStalledSetUps) {
    start();
    test_support::log_capture_t capture;
    auto peer = open_mtl_connection();
    test_support::mtl_client_t client(boost::make_shared<test_support::tcp_stream_dev_t>(peer->release()),
                                      client_identity_, fingerprint_of(*client_identity_));
    EXPECT_NE(client.rpc("GetVersion").find("<OutputArguments><version value="), std::string::npos);
    auto stalled = connect();
    const bytes_t type = guid_bytes(kavorrpc::MtlSessionType());
    stalled->write(bytes_t(type.begin(), type.begin() + 8));
    ASSERT_TRUE(capture.wait_for(":" + std::to_string(test_support::local_port_of(stalled->fd())) + "'."));
    stop();  // returns: every thread joined
    const std::string log = capture.text();
    EXPECT_NE(log.find("Stopping client sessions."), std::string::npos) << log;
    EXPECT_NE(log.find("TCP connection is closed."), std::string::npos) << log;
    EXPECT_TRUE(stalled->at_end());
    EXPECT_ANY_THROW(client.rpc("GetVersion"));  // the session was stopped
}

// True once the server has closed the connection on `fd` (what it still sent is read and
// dropped); false when it stays open for 10 s.
bool closed_by_server(int fd);

// A value in the blob form, its stored bytes as given: `length` is the length word's value
// (with the compression bit when `compressed`).
bytes_t blob_bytes(uint32_t length, bool compressed, const std::string& stored) {
    return concat({u32_bytes(length | (compressed ? 0x80000000u : 0u)),
                   u32_bytes(static_cast<uint32_t>(stored.size())), bytes_t(stored.begin(), stored.end())});
}

std::string deflated(const std::string& text) {
    auto packed = boost::make_shared<cnt::array_t<char>>();
    uint64_t produced = 0;
    CZlibUtil::CompressDeflate(text.data(), text.size(), packed, produced);
    return std::string(packed->data(), static_cast<size_t>(produced));
}

// `count` characters "A" as UTF-16 code units.
std::string utf16_as(size_t count) {
    std::string units;
    units.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        units += "A";
        units += '\0';
    }
    return units;
}

// Every text a client sends before its session is authenticated has a small bound on its stored
// and on its inflated bytes: a fingerprint text, a connection token and a JWT of 4 MiB, plain or
// compressed (with a true length or a false one), are refused at once, with a line that gives
// the length or the bound and none of the text, and cost the server no more than a little
// memory. A long fingerprint text within the bound is logged cut short, with its length.
TEST_F(KRpcCommandServerTest, TextsBeforeAuthenticationAreRefusedPastTheirBound) {
    constexpr uint32_t kText = 4u << 20;
    const std::string plain_utf16 = utf16_as(kText / 2);
    const std::string plain_narrow(kText, 'A');
    const std::string packed_utf16 = deflated(plain_utf16);
    const std::string packed_narrow = deflated(plain_narrow);
    const std::string small_packed = deflated(utf16_as(128 * 1024));  // fewer stored bytes than 512
    enum class where_t { kFingerprint, kToken, kJwt };
    struct case_t {
        const char* name;
        where_t where;
        bytes_t blob;
        std::string logged;  // what the server's log says of it
    };
    const std::string fingerprint_bound = "exceeds the limit of 512 bytes.";
    const std::string token_bound = "exceeds the limit of 65536 bytes.";
    const case_t cases[] = {
        {"fingerprint, plain", where_t::kFingerprint, blob_bytes(kText, false, plain_utf16),
         "The blob size (4194304 bytes) " + fingerprint_bound},
        {"fingerprint, compressed", where_t::kFingerprint, blob_bytes(kText, true, packed_utf16),
         "The blob size (" + std::to_string(packed_utf16.size()) + " bytes) " + fingerprint_bound},
        {"fingerprint, compressed, a false length", where_t::kFingerprint, blob_bytes(80, true, small_packed),
         "Decompressed data " + fingerprint_bound},
        {"token, plain", where_t::kToken, blob_bytes(kText, false, plain_utf16),
         "The blob size (4194304 bytes) " + token_bound},
        {"token, compressed", where_t::kToken, blob_bytes(kText, true, packed_utf16),
         "The blob size (4194304 bytes) " + token_bound},
        {"token, compressed, a false length", where_t::kToken, blob_bytes(100, true, packed_utf16),
         "Decompressed data " + token_bound},
        {"JWT, plain", where_t::kJwt, blob_bytes(kText, false, plain_narrow),
         "The blob size (4194304 bytes) " + token_bound},
        {"JWT, compressed", where_t::kJwt, blob_bytes(kText, true, packed_narrow),
         "The blob size (4194304 bytes) " + token_bound},
        {"JWT, compressed, a false length", where_t::kJwt, blob_bytes(100, true, packed_narrow),
         "Decompressed data " + token_bound},
        {"fingerprint of 200 characters", where_t::kFingerprint, blob_bytes(400, false, utf16_as(200)),
         "Client fingerprint: " + std::string(64, 'A') + "... (200 bytes)"},
    };
    start();
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::log_capture_t capture;
        auto peer = connect();
        write_set_up(*peer);
        ASSERT_EQ(peer->read(4), kAck);
        ASSERT_EQ(peer->read(4), kZero);
        ASSERT_EQ(peer->read(4), kAck);
        const uint32_t tags[] = {mtl::server::CMtlSessionFactory::kTagCert,
                                 mtl::server::CMtlSessionFactory::kTagToken,
                                 mtl::server::CMtlSessionFactory::kTagJwt};
        peer->write(u32_bytes(tags[static_cast<int>(c.where)]));
        ASSERT_EQ(peer->read(4), kAck);
        const int fd = ::dup(peer->fd());
        std::unique_ptr<test_support::mtl_client_t> tls;
        if (c.where != where_t::kFingerprint) {
            tls = std::make_unique<test_support::mtl_client_t>(
                boost::make_shared<test_support::tcp_stream_dev_t>(peer->release()), nullptr,
                c.where == where_t::kToken ? fingerprint_of(*client_identity_) : std::string());
        }
        {
            test_support::allocation_watch_t watch;
            try {
                if (tls) {
                    tls->tls()->write(c.blob.data(), c.blob.size());
                } else {
                    peer->write(c.blob);
                }
            } catch (const std::exception&) {
                // the server closed the connection before it had it all
            }
            EXPECT_TRUE(capture.wait_for(c.logged)) << capture.text().substr(0, 4096);
            if (c.logged.compare(0, 7, "Client ") == 0) {
                ::shutdown(fd, SHUT_WR);  // it was taken: the handshake ends there
            }
            EXPECT_TRUE(closed_by_server(fd));
            if (test_support::kAllocationsWatched) {  // the address sanitizer's hooks
                EXPECT_LT(watch.peak_growth(), size_t(2) << 20);
            }
        }
        ::close(fd);
        tls.reset();
        peer.reset();
        const std::string log = capture.text();
        EXPECT_EQ(log.find(std::string(100, 'A')), std::string::npos) << log.substr(0, 4096);
    }
}

// The argument document of a "DoRpc" of `method` with `rpc_args`.
std::string args_document(const std::string& method, const std::string& rpc_args) {
    auto args = mtl::CMTLCommandArgs::Create();
    args->SetString("rpcMethod", method);
    args->SetString("rpcArgs", rpc_args);
    return args->ToXml(*mtl::CMtlFeatureSet::CreateDefault());
}

// The frames of a "DoRpc" whose argument document is `document(pad)`, with `pad` chosen so that
// the argument frame holds about `frame_size` bytes: each frame's length word and text, one after
// the other.
std::string rpc_frames(size_t frame_size, const std::function<std::string(size_t pad)>& document) {
    // The escaping may grow with the pad: two small documents tell by how much.
    constexpr size_t kProbe = 1024;
    const size_t overhead = document(0).size();
    const size_t per_pad = std::max<size_t>(1, (document(kProbe).size() - overhead) / kProbe);
    const std::string args_text = document((frame_size - overhead) / per_pad);
    const std::string command_text = "<MTLCommand class=\"Transport\" method=\"DoRpc\" />";
    std::string frames;
    frames.reserve(command_text.size() + args_text.size() + 8);
    for (const std::string* text : {&command_text, &args_text}) {
        const bytes_t length = u32_bytes(static_cast<uint32_t>(text->size()));
        frames.append(length.begin(), length.end());
        frames += *text;
    }
    return frames;
}

// The same for a "DoRpc" of `method` whose "rpcArgs" is `rpc_args(pad)`.
std::string rpc_frames(const std::string& method, size_t frame_size,
                       const std::function<std::string(size_t pad)>& rpc_args) {
    return rpc_frames(frame_size, [&](size_t pad) { return args_document(method, rpc_args(pad)); });
}

// The same with one argument "pad" the method reads past.
std::string rpc_frames(const std::string& method, size_t frame_size) {
    return rpc_frames(method, frame_size, [](size_t pad) {
        return "<InputArguments><pad value=\"" + std::string(pad, 'x') + "\" /></InputArguments>";
    });
}

// `count` copies of `piece`.
std::string repeated(const std::string& piece, size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// A command frame of 64 MiB (one large "rpcArgs" value) costs the server at most about twice its
// size from its first byte to its answer, whatever its arguments hold: well-formed, with bare
// "&" (also in the frame's own text), with UTF-8 forms that are not the shortest or with
// references, or refused when they are not XML, not UTF-8, mostly markup or read by the encoding.
// The session goes on after each.
TEST_F(KRpcCommandServerTest, ACommandFrameCostsAtMostAboutTwiceItsSize) {
    // Well-formed, bare "&", not XML and a broken UTF-8 byte at 64 MiB; the rest show the same
    // rule on less.
    constexpr size_t kLarge = 64u << 20;
    constexpr size_t kSmaller = 16u << 20;
    const auto in_tree = [](const std::string& value) {
        return "<InputArguments><dataset value=\"" + value + "\"/></InputArguments>";
    };
    const std::string not_shown =
        "The arguments of GetVersion do not parse (not shown: they may hold a secret)";
    struct case_t {
        const char* name;
        std::function<std::string(size_t)> rpc_args;
        std::function<std::string(size_t)> document;  // in place of the one of `rpc_args`
        std::string refusal;                          // empty: the call is served
        size_t frame;
    };
    const case_t cases[] = {
        {"well-formed", [&](size_t pad) { return in_tree(std::string(pad, 'A')); }, {}, "", kLarge},
        {"bare ampersands", [&](size_t pad) { return in_tree(std::string(pad, '&')); }, {}, "", kLarge},
        // As written: the frame's "&amp;" written "&", which the reader keeps as written.
        {"bare ampersands in the frame's own text",
         {},
         [](size_t pad) {
             const std::string one =
                 args_document("GetVersion", "<InputArguments><dataset value=\"&\"/></InputArguments>");
             const size_t at = one.find("&amp;");
             return one.substr(0, at) + std::string(pad, '&') + one.substr(at + 5);
         },
         "",
         kLarge},
        {"UTF-8 forms that are not the shortest",
         [&](size_t pad) { return in_tree(repeated("\xC1\x81", pad / 2)); },
         {},
         "",
         kSmaller},
        {"references that stand for their characters",
         [&](size_t pad) { return in_tree(repeated("&#x41;&amp;", pad / 11)); },
         {},
         "",
         kSmaller},
        // Read by the encoding, which the text can change: read as TinyXML reads, into its tree.
        {"a reference to a character outside ASCII",
         [&](size_t pad) { return in_tree(std::string(pad, 'A') + "&#xE9;"); },
         {},
         "more than the 262144 that a received text may hold",
         kSmaller},
        {"not XML",
         [](size_t pad) { return std::string(pad, 'A'); },
         {},
         "XML error: [Error document empty.]",
         kLarge},
        {"a broken UTF-8 byte",
         [&](size_t pad) { return in_tree(std::string(pad / 2, 'A') + "\xFF" + std::string(pad / 2, 'A')); },
         {},
         not_shown,
         kLarge},
        {"a lead byte without its continuation byte",
         [&](size_t pad) { return in_tree(std::string(pad / 2, 'A') + "\xC3" + std::string(pad / 2, 'A')); },
         {},
         not_shown,
         kSmaller},
        {"mostly markup",
         [](size_t pad) { return "<InputArguments>" + repeated("<a/>", pad / 4) + "</InputArguments>"; },
         {},
         "more than the 262144 that a received text may hold",
         kSmaller},
    };
    start();
    test_support::log_capture_t capture;
    auto peer = open_mtl_connection();
    test_support::mtl_client_t client(boost::make_shared<test_support::tcp_stream_dev_t>(peer->release()),
                                      client_identity_, fingerprint_of(*client_identity_));
    EXPECT_NE(client.rpc("GetVersion").find("<OutputArguments><version value="), std::string::npos);
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string frames =
            c.document ? rpc_frames(c.frame, c.document) : rpc_frames("GetVersion", c.frame, c.rpc_args);
        size_t growth = 0;
        {
            test_support::allocation_watch_t watch;
            client.tls()->write(frames.data(), frames.size());
            const auto result = client.read_result();
            growth = watch.peak_growth();
            if (c.refusal.empty()) {
                ASSERT_FALSE(result->IsFailed()) << result->GetException().substr(0, 1024);
                EXPECT_NE(result->GetArgs()->GetString("rpcResult").find("<OutputArguments><version value="),
                          std::string::npos);
            } else {
                ASSERT_TRUE(result->IsFailed());
                EXPECT_NE(result->GetException().find(c.refusal), std::string::npos)
                    << result->GetException().substr(0, 1024);
            }
        }
        if (test_support::kAllocationsWatched) {  // the address sanitizer's hooks
            EXPECT_LE(growth, 2 * frames.size() + frames.size() / 8) << growth;
        }
        EXPECT_NE(client.rpc("GetVersion").find("<OutputArguments><version value="), std::string::npos);
    }
    client.finish();
}

// Sets the limit (and the deadline rule, when given) of the process's frame budget for one test
// and puts the previous ones back.
class frame_budget_limit_t {
public:
    using rule_t = mtl::utility::frame_budget_t::deadline_rule_t;

    explicit frame_budget_limit_t(uint64_t limit, const rule_t& rule = rule_t())
        : previous_(budget()->limit()), previous_rule_(budget()->deadline_rule()) {
        budget()->set_limit(limit);
        budget()->set_deadline_rule(rule);
    }
    ~frame_budget_limit_t() {
        budget()->set_limit(previous_);
        budget()->set_deadline_rule(previous_rule_);
    }
    frame_budget_limit_t(const frame_budget_limit_t&) = delete;
    frame_budget_limit_t& operator=(const frame_budget_limit_t&) = delete;
    static const boost::shared_ptr<mtl::utility::frame_budget_t>& budget() {
        return mtl::utility::frame_budget_t::process();
    }

private:
    const uint64_t previous_;
    const rule_t previous_rule_;
};

// The command frames being read by all sessions share one memory budget, of which one session's
// frames may take half: while two sessions' frames hold most of it, a large frame from another
// session that does not fit beside them is refused to it with a clear error (and its session goes
// on), while ordinary calls are served; a frame beyond one session's share is refused at once
// with the bound, and a frame of exactly the share (beside its command's own small frame) is
// taken once the holders are answered.
TEST_F(KRpcCommandServerTest, FramesPastTheMemoryBudgetAreRefusedWhileOtherSessionsAreServed) {
    constexpr uint64_t kBudget = 16u << 20;  // its share: 8 MiB
    constexpr size_t kFrame = 7u << 20;
    const frame_budget_limit_t limit(kBudget);
    start();
    test_support::log_capture_t capture;
    const auto open_client = [this] {
        auto peer = open_mtl_connection();
        return std::make_unique<test_support::mtl_client_t>(
            boost::make_shared<test_support::tcp_stream_dev_t>(peer->release()), client_identity_,
            fingerprint_of(*client_identity_));
    };
    const std::string version = "<OutputArguments><version value=";
    std::vector<std::unique_ptr<test_support::mtl_client_t>> holders;
    holders.push_back(open_client());
    holders.push_back(open_client());
    std::vector<std::unique_ptr<test_support::mtl_client_t>> refused;
    refused.push_back(open_client());
    refused.push_back(open_client());
    auto served = open_client();
    const std::string frames = rpc_frames("GetVersion", kFrame);
    // All but the last MiB: each holder's session is reading its frame, whose room it holds.
    const size_t part = frames.size() - (1u << 20);
    for (const auto& holder : holders) {
        holder->tls()->write(frames.data(), part);
    }
    // Their rooms reach the frame's length before its last MiB comes.
    ASSERT_TRUE(frame_budget_limit_t::budget()->wait_in_use(2 * kFrame, std::chrono::seconds(10)));
    for (const auto& client : refused) {
        client->tls()->write(frames.data(), frames.size());
        const auto result = client->read_result();
        ASSERT_TRUE(result->IsFailed());
        EXPECT_NE(result->GetException().find("The command frame of " + std::to_string(kFrame) +
                                              " bytes is refused: the command frames being read may take " +
                                              std::to_string(kBudget) + " bytes together, and "),
                  std::string::npos)
            << result->GetException();
        EXPECT_NE(client->rpc("GetVersion").find(version), std::string::npos);
    }
    EXPECT_NE(served->rpc("GetVersion").find(version), std::string::npos);
    for (const auto& holder : holders) {
        holder->tls()->write(frames.data() + part, frames.size() - part);
        const auto answer = holder->read_result();
        ASSERT_FALSE(answer->IsFailed()) << answer->GetException();
        EXPECT_NE(answer->GetArgs()->GetString("rpcResult").find(version), std::string::npos);
    }
    EXPECT_TRUE(frame_budget_limit_t::budget()->wait_in_use_at_most(0, std::chrono::seconds(10)));
    const std::string beyond = rpc_frames("GetVersion", kBudget / 2 + 1);
    served->tls()->write(beyond.data(), beyond.size());
    const auto beyond_result = served->read_result();
    ASSERT_TRUE(beyond_result->IsFailed());
    EXPECT_NE(
        beyond_result->GetException().find(
            "The command frame of 8388609 bytes is refused: the command frames of one session may take "
            "8388608 bytes together (half of the 16777216 that all sessions' frames may take), and 0 are "
            "taken by this session."),
        std::string::npos)
        << beyond_result->GetException();
    const std::string share = rpc_frames("GetVersion", kBudget / 2);
    served->tls()->write(share.data(), share.size());
    const auto share_result = served->read_result();
    EXPECT_FALSE(share_result->IsFailed()) << share_result->GetException();
    EXPECT_NE(capture.text().find("is refused: the command frames being read may take"), std::string::npos);
    for (auto* client :
         {holders[0].get(), holders[1].get(), refused[0].get(), refused[1].get(), served.get()}) {
        client->finish();
    }
}

bool closed_by_server(int fd) {
    char buffer[4096];
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, test_support::peer_conn_t::kReadTimeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno == ECONNRESET)) {
            return true;
        }
        if (got < 0 && errno != EINTR) {
            return false;
        }
    }
}

// The server's peer text of the connection on `fd` (from `source`).
std::string peer_text(int fd, const std::string& source = "127.0.0.1") {
    return "remote: [::ffff:" + source + "]:" + std::to_string(test_support::local_port_of(fd));
}

// The log line of a connection closed because it did not start a session in time.
std::string not_started_line(int fd, int32_t timeout_ms, const std::string& step,
                             const std::string& source = "127.0.0.1") {
    return "The connection from '" + peer_text(fd, source) + "' did not start a session within " +
           std::to_string(timeout_ms) + " ms and is closed (step: " + step + ").";
}

// The log line of a connection that made room for the one on `by_fd`; without its end when
// `step` is empty.
std::string displaced_line(int fd, const std::string& source, int by_fd, const std::string& by_source,
                           size_t holding, const std::string& step) {
    return "The connection from '" + peer_text(fd, source) + "' is closed to make room for '" +
           peer_text(by_fd, by_source) + "': " + std::to_string(holding) +
           " connections have not started a session yet (step: " + (step.empty() ? "" : step + ").");
}

// A connection that stops before its first command, and what of it the test holds.
struct stalled_t {
    std::unique_ptr<peer_conn_t> peer;
    std::unique_ptr<test_support::mtl_client_t> tls;  // over a duplicate of the peer's descriptor
};

// A session that sends part of a large frame and stalls holds up no other session: it holds the
// room of what came (within its share of the budget) or, for a frame beyond its share, none,
// while 10 calls of another session are all served and a large frame of a third fits beside it;
// once the frame's deadline (the service's own rule) has passed, the stalled session is cut with
// a line that names its peer and the frame's length, and the budget comes back. The budget's
// clock is moved on to the deadline, so that the test neither waits for it nor races it.
TEST_F(KRpcCommandServerTest, ASessionStalledInsideALargeFrameHoldsUpNoOtherAndIsCutAtItsDeadline) {
    struct case_t {
        const char* name;
        uint64_t budget;
        uint32_t announced;
        size_t sent;
        uint64_t held;  // what the stalled frame holds of the budget at least
    };
    const case_t cases[] = {
        {"half of a frame within its share", 64u << 20, 30u << 20, 15u << 20, 15u << 20},
        // The default budget and 530 MiB of a frame of 1 GiB less 200 bytes: before the share,
        // that frame held the whole budget and every other session's calls were refused until its
        // client went, and nothing ended the stall.
        {"more than half of a frame of 1 GiB less 200 bytes", mtl::utility::frame_budget_t::kDefaultLimit,
         (1u << 30) - 200, 530u << 20, 0},
    };
    start();
    const std::string version = "<OutputArguments><version value=";
    const std::string others_frame = rpc_frames("GetVersion", 24u << 20);
    const std::string piece(1u << 20, 'A');
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const frame_budget_limit_t limit(c.budget);
        const auto deadline = frame_budget_limit_t::rule_t().time_for(c.announced);
        test_support::log_capture_t capture;
        auto stalled_peer = open_mtl_connection();
        const int stalled_fd = stalled_peer->fd();
        const std::string stalled_line = "WARN|The command frame of " + std::to_string(c.announced) +
                                         " bytes from '" + peer_text(stalled_fd) + "' is not whole " +
                                         std::to_string(deadline.count()) + " ms after its first byte";
        auto stalled = std::make_unique<test_support::mtl_client_t>(
            boost::make_shared<test_support::tcp_stream_dev_t>(stalled_peer->release()), client_identity_,
            fingerprint_of(*client_identity_));
        const std::string command = "<MTLCommand class=\"Transport\" method=\"DoRpc\" />";
        const bytes_t command_length = u32_bytes(static_cast<uint32_t>(command.size()));
        const bytes_t args_length = u32_bytes(c.announced);
        std::string head(command_length.begin(), command_length.end());
        head += command;
        head.append(args_length.begin(), args_length.end());
        stalled->tls()->write(head.data(), head.size());
        for (size_t left = c.sent; left > 0;) {
            const size_t size = std::min(left, piece.size());
            stalled->tls()->write(piece.data(), size);
            left -= size;
        }
        if (c.held > 0) {
            ASSERT_TRUE(frame_budget_limit_t::budget()->wait_in_use(c.held, std::chrono::seconds(10)));
        } else {
            EXPECT_EQ(frame_budget_limit_t::budget()->in_use(), 0u);
        }
        auto other_peer = open_mtl_connection();
        test_support::mtl_client_t other(
            boost::make_shared<test_support::tcp_stream_dev_t>(other_peer->release()), client_identity_,
            fingerprint_of(*client_identity_));
        int served = 0;
        for (int call = 0; call < 10; ++call) {
            served += other.rpc("GetVersion").find(version) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(served, 10);
        auto large_peer = open_mtl_connection();
        test_support::mtl_client_t large(
            boost::make_shared<test_support::tcp_stream_dev_t>(large_peer->release()), client_identity_,
            fingerprint_of(*client_identity_));
        large.tls()->write(others_frame.data(), others_frame.size());
        const auto answer = large.read_result();
        ASSERT_FALSE(answer->IsFailed()) << answer->GetException();
        // All of that while the stalled frame was in progress; then its deadline passes.
        EXPECT_EQ(capture.text().find(stalled_line), std::string::npos) << capture.text().substr(0, 8192);
        frame_budget_limit_t::budget()->advance_clock(deadline);
        EXPECT_TRUE(capture.wait_for(stalled_line)) << capture.text().substr(0, 8192);
        EXPECT_TRUE(closed_by_server(stalled_fd));
        EXPECT_TRUE(frame_budget_limit_t::budget()->wait_in_use_at_most(0, std::chrono::seconds(10)))
            << frame_budget_limit_t::budget()->in_use();
        EXPECT_NE(other.rpc("GetVersion").find(version), std::string::npos);
        other.finish();
        large.finish();
        stalled.reset();
    }
}

// Connections that stall at each step before their session's first command are closed once the
// bound has passed, each with a line that names its peer and step; a trusted client opened among
// them is served, and its session, once started, outlives the bound.
TEST_F(KRpcCommandServerTest, ConnectionsThatStallBeforeTheirFirstCommandAreClosedAtTheBound) {
    constexpr int32_t kBoundMs = 2000;
    start(mtl::server::CMtlSessionFactory::kHandshakeTimeoutMs,
          kavorrpc::session_start_limits_t{kBoundMs, 256});
    test_support::log_capture_t capture;
    const bytes_t type = guid_bytes(kavorrpc::MtlSessionType());
    const guid::guid_t id = guid::guid_t::Create();
    const bytes_t id_bytes = guid_bytes(id);
    struct case_t {
        const char* step;
        std::function<stalled_t()> open;
    };
    const auto raw = [this](std::function<void(peer_conn_t&)> send) {
        return [this, send]() {
            stalled_t stalled{connect(), nullptr};
            send(*stalled.peer);
            return stalled;
        };
    };
    // A session whose TLS handshake is done, before any frame.
    const auto after_handshake = [this]() {
        stalled_t stalled{open_mtl_connection(), nullptr};
        stalled.tls = std::make_unique<test_support::mtl_client_t>(
            boost::make_shared<test_support::tcp_stream_dev_t>(::dup(stalled.peer->fd())), client_identity_,
            fingerprint_of(*client_identity_));
        return stalled;
    };
    const case_t cases[] = {
        {"session type", raw([](peer_conn_t&) {})},
        {"session type",
         raw([&](peer_conn_t& peer) { peer.write(bytes_t(type.begin(), type.begin() + 8)); })},
        {"forward target", raw([&](peer_conn_t& peer) {
             const bytes_t forward = guid_bytes(kavorrpc::ForwardSessionType());
             peer.write(concat({forward, bytes_t(id_bytes.begin(), id_bytes.begin() + 8)}));
         })},
        {"connection header", raw([&](peer_conn_t& peer) {
             peer.write(concat({type, bytes_t(id_bytes.begin(), id_bytes.begin() + 8)}));
         })},
        {"reserved value", raw([&](peer_conn_t& peer) {
             peer.write(mtl_header(guid::guid_t::Create(), 0));
             EXPECT_EQ(peer.read(4), kAck);
         })},
        {"reconnect options", raw([&](peer_conn_t& peer) {
             peer.write(concat({mtl_header(guid::guid_t::Create(), 0), u32_bytes(0)}));
             EXPECT_EQ(peer.read(4), kAck);
             EXPECT_EQ(peer.read(4), kZero);
         })},
        {"authentication tag", raw([&](peer_conn_t& peer) {
             peer.write(concat(
                 {mtl_header(guid::guid_t::Create(), 0), u32_bytes(0), test_support::reco_frame(false)}));
             EXPECT_EQ(peer.read(4), kAck);
             EXPECT_EQ(peer.read(4), kZero);
             EXPECT_EQ(peer.read(4), kAck);
         })},
        {"client fingerprint",
         [this]() {
             return stalled_t{open_mtl_connection(), nullptr};
         }},
        {"TLS handshake",
         [this]() {
             stalled_t stalled{open_mtl_connection(), nullptr};
             auto device = boost::make_shared<test_support::tcp_stream_dev_t>(::dup(stalled.peer->fd()));
             io::binary_stream_tt stream(device);
             io::write_utf16_string(stream, fingerprint_of(*client_identity_));
             return stalled;
         }},
        {"first command", after_handshake},
        {"first command",
         [&]() {
             stalled_t stalled = after_handshake();
             const unsigned char length[4] = {0x40, 0x00, 0x00, 0x00};  // a frame of 64 bytes, never sent
             stalled.tls->tls()->write(length, sizeof length);
             return stalled;
         }},
    };
    std::vector<stalled_t> stalled;
    std::unique_ptr<test_support::mtl_client_t> trusted;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].step);
        stalled.push_back(cases[i].open());
        if (i == std::size(cases) / 2) {
            // A trusted client among them: its session starts with its first command.
            auto peer = open_mtl_connection();
            trusted = std::make_unique<test_support::mtl_client_t>(
                boost::make_shared<test_support::tcp_stream_dev_t>(peer->release()), client_identity_,
                fingerprint_of(*client_identity_));
            EXPECT_NE(trusted->rpc("GetVersion").find("<OutputArguments><version value="), std::string::npos);
        }
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].step);
        EXPECT_TRUE(closed_by_server(stalled[i].peer->fd()));
        EXPECT_TRUE(capture.wait_for(not_started_line(stalled[i].peer->fd(), kBoundMs, cases[i].step)))
            << capture.text();
    }
    // Every stalled connection opened after the trusted one has passed its bound: the started
    // session has not.
    EXPECT_NE(trusted->rpc("GetVersion").find("<OutputArguments><version value="), std::string::npos);
    trusted->finish();
    EXPECT_EQ(capture.text().find("Kavor RPC client processor thread is broken"), std::string::npos)
        << capture.text();
}

// At the bound on connections that have not started a session, a new connection displaces the
// oldest of them that has sent nothing, with a line that names both peers; when all of them are
// further on in their set-up, the new one is closed at once with a warning. A trusted client's
// session goes on throughout.
TEST_F(KRpcCommandServerTest, AtTheBoundANewConnectionDisplacesTheOldestIdleOneOrIsClosedAtOnce) {
    constexpr int32_t kMaxPending = 3;
    const kavorrpc::session_start_limits_t limits{600000, kMaxPending};
    struct case_t {
        const char* name;
        std::function<void(peer_conn_t&)> stall;  // how the connections at the bound stop
        bool displaces;
    };
    const case_t cases[] = {
        {"idle", [](peer_conn_t&) {}, true},
        {"further on",
         [](peer_conn_t& peer) {
             peer.write(mtl_header(guid::guid_t::Create(), 0));
             EXPECT_EQ(peer.read(4), kAck);  // its session type is read: it waits in "reserved value"
         },
         false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        start(mtl::server::CMtlSessionFactory::kHandshakeTimeoutMs, limits);
        test_support::log_capture_t capture;
        auto peer = open_mtl_connection();
        test_support::mtl_client_t trusted(
            boost::make_shared<test_support::tcp_stream_dev_t>(peer->release()), client_identity_,
            fingerprint_of(*client_identity_));
        EXPECT_NE(trusted.rpc("GetVersion").find("<OutputArguments><version value="), std::string::npos);
        std::vector<std::unique_ptr<peer_conn_t>> pending;
        for (int i = 0; i < kMaxPending; ++i) {
            pending.push_back(connect());
            ASSERT_TRUE(capture.wait_for("Accepted incoming kRPC connection from '" +
                                         peer_text(pending.back()->fd()) + "'."));
            c.stall(*pending.back());
        }
        for (int i = 0; i < 2; ++i) {
            auto newer = connect();
            if (c.displaces) {
                EXPECT_TRUE(closed_by_server(pending[i]->fd()));
                EXPECT_TRUE(capture.wait_for(displaced_line(pending[i]->fd(), "127.0.0.1", newer->fd(),
                                                            "127.0.0.1", kMaxPending, "session type")))
                    << capture.text();
                pending.push_back(std::move(newer));
            } else {
                EXPECT_TRUE(closed_by_server(newer->fd()));
                EXPECT_TRUE(
                    capture.wait_for("The connection from '" + peer_text(newer->fd()) +
                                     "' is closed at once: 3 connections have not started a session yet."))
                    << capture.text();
            }
        }
        EXPECT_NE(trusted.rpc("GetVersion").find("<OutputArguments><version value="), std::string::npos);
        for (size_t i = c.displaces ? 2 : 0; i < pending.size(); ++i) {
            pollfd waiting{pending[i]->fd(), POLLIN, 0};
            EXPECT_EQ(::poll(&waiting, 1, 0), 0);  // still open, within their time
        }
        trusted.finish();
        stop();
    }
}

// A burst of clients from one address, twice its share of the unstarted connections, that all
// connect before the first one sends (real clients whose threads are slow to be scheduled), then
// send their set-up: below the bound every one is taken on and runs its session. Before, the
// burst's newer connections displaced its older ones as idle.
TEST_F(KRpcCommandServerTest, ABurstFromOneAddressThatConnectsBeforeItSendsIsServedInFull) {
    start();
    test_support::log_capture_t capture;
    constexpr int kBurst = 2 * kavorrpc::session_start_limits_t::kDefaultMaxPendingPerSource;
    std::vector<std::unique_ptr<peer_conn_t>> burst;
    for (int i = 0; i < kBurst; ++i) {
        burst.push_back(connect());
    }
    for (const auto& peer : burst) {
        ASSERT_TRUE(
            capture.wait_for("Accepted incoming kRPC connection from '" + peer_text(peer->fd()) + "'."));
    }
    for (const auto& peer : burst) {
        write_set_up(*peer);
    }
    int served = 0;
    for (const auto& peer : burst) {
        served += trusted_session_over(*peer) ? 1 : 0;
    }
    EXPECT_EQ(served, kBurst);
    EXPECT_EQ(capture.text().find("is closed"), std::string::npos) << capture.text();
}

// An address that opens more idle connections than its share within a second, all taken on
// below the bound, keeps only its share of them once they linger: its oldest ones beyond it are
// closed, each with a line that names it; the newest stay open.
TEST_F(KRpcCommandServerTest, AnAddressKeepsOnlyItsShareOfLingeringConnections) {
    constexpr int32_t kShare = 3;
    start(mtl::server::CMtlSessionFactory::kHandshakeTimeoutMs,
          kavorrpc::session_start_limits_t{600000, 256, kShare});
    test_support::log_capture_t capture;
    std::vector<std::unique_ptr<peer_conn_t>> idle;
    for (int i = 0; i < 2 * kShare; ++i) {
        idle.push_back(connect());
    }
    for (int i = 0; i < kShare; ++i) {
        const int fd = idle[static_cast<size_t>(i)]->fd();
        EXPECT_TRUE(closed_by_server(fd));
        const std::string start = "The connection from '" + peer_text(fd) + "' is closed: its address holds ";
        ASSERT_TRUE(capture.wait_for(start)) << capture.text();
        // It held the six, or four or five when a check met some of them lingering and not yet
        // the others.
        const std::string log = capture.text();
        const size_t at = log.find(start) + start.size();
        EXPECT_NE(std::string("456").find(log[at]), std::string::npos) << log.substr(at, 100);
        EXPECT_EQ(log.substr(at + 1, log.find('\n', at) - at - 1),
                  " connections that have sent nothing for 1000 ms, and may hold 3 (step: session type).");
    }
    for (int i = kShare; i < 2 * kShare; ++i) {
        pollfd waiting{idle[static_cast<size_t>(i)]->fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&waiting, 1, 0), 0);  // still open, within their time
    }
    // A client from the same address still gets in: it displaces the oldest lingering one.
    EXPECT_TRUE(trusted_session("127.0.0.1"));
    EXPECT_TRUE(closed_by_server(idle[kShare]->fd()));
}

// A flood that holds every slot for connections that have not started, from one address and
// from eight, reopening at full speed: the trusted client's sessions from another address all
// start, and a client from the flood's own address gets through nearly always, under the
// default bounds (256, and 32 per address).
TEST_F(KRpcCommandServerTest, AFloodOfIdleConnectionsLocksNoClientOut) {
    struct case_t {
        const char* name;
        std::vector<std::string> sources;
        size_t holding;
    };
    const case_t cases[] = {
        {"one address", {"127.0.0.2"}, 288},
        {"eight addresses",
         {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8",
          "127.0.0.9"},
         320},
    };
    constexpr int kTries = 10;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        test_support::connection_flood_t flood(c.sources, port_, c.holding);
        // It holds more than the bound and reopens what the server closes.
        ASSERT_TRUE(flood.wait_connects(2 * c.holding));
        int trusted = 0;
        int from_flood_address = 0;
        for (int i = 0; i < kTries; ++i) {
            trusted += trusted_session("127.0.0.1") ? 1 : 0;
            from_flood_address += trusted_session(c.sources.front().c_str()) ? 1 : 0;
        }
        const uint64_t connects = flood.stop();
        EXPECT_EQ(trusted, kTries);
        EXPECT_GE(from_flood_address, kTries - 1);
        // It held more than its share and reopened what the server closed to make room.
        EXPECT_GT(connects, 2 * c.holding);
        stop();
    }
}

// The first line of `log` that holds `first` and, after it, `then`; "" when none does.
std::string log_line_with(const std::string& log, const std::string& first, const std::string& then) {
    for (size_t at = log.find(first); at != std::string::npos; at = log.find(first, at + 1)) {
        const size_t begin = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
        const size_t end = log.find('\n', at);
        const std::string line =
            log.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (line.find(then, at - begin + first.size()) != std::string::npos) {
            return line;
        }
    }
    return "";
}

// The inodes of the sockets whose local port is `port`, listeners left out (/proc/net/tcp6, tcp).
std::set<std::string> socket_inodes_on(uint16_t port) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ":%04X", port);
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp6", "/proc/net/tcp"}) {
        std::ifstream lines(table);
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                inode;
            if (state != "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, suffix) == 0) {
                inodes.insert(inode);
            }
        }
    }
    return inodes;
}

// The descriptors of the process that serve the connections to `port`: the server's end of each
// connection (not the listener) and every pipe (the connections' cancellation pipes; the flood
// and the trusted clients hold none). Read from /proc alone, so no other thread's descriptor is
// touched.
size_t held_for_connections_to(uint16_t port) {
    const std::set<std::string> inodes = socket_inodes_on(port);
    size_t held = 0;
    for (const int fd : test_support::open_descriptors()) {
        char target[128] = {0};
        const ssize_t length =
            ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        const std::string text(target, length > 0 ? static_cast<size_t>(length) : 0);
        if (text.compare(0, 5, "pipe:") == 0) {
            ++held;
        } else if (text.compare(0, 8, "socket:[") == 0 && text.back() == ']' &&
                   inodes.count(text.substr(8, text.size() - 9)) != 0) {
            ++held;
        }
    }
    return held;
}

// The largest of held_for_connections_to(port), sampled every 20 ms while it lives.
class held_sampler_t {
public:
    explicit held_sampler_t(uint16_t port) : port_(port), thread_([this] { run(); }) {}
    ~held_sampler_t() { stop(); }
    size_t stop() {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
        return largest_;
    }

private:
    void run() {
        while (!stop_.load()) {
            largest_ = std::max(largest_, held_for_connections_to(port_));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const uint16_t port_;
    std::atomic<bool> stop_{false};
    size_t largest_ = 0;
    std::thread thread_;
};

// What the server may hold for connections that have not started a session, in descriptors: those
// that wait to be taken on (one each), the bound's processors and as many closing, and a session
// (a socket and two pipes each), and a full accept queue and the one the listener holds (a socket
// and a pipe each).
size_t held_at_most(const kavorrpc::session_start_limits_t& limits) {
    const size_t bound = static_cast<size_t>(limits.max_pending);
    return kavorrpc::most_waiting(limits) + (2 * bound + 1) * 5 + (mtl::kAcceptQueueCapacity + 1) * 3;
}

// A flood from 249 addresses (127.0.0.2 to 127.0.0.250), each holding one connection fewer than its
// share (as many as the process's descriptors allow), that sends nothing and reopens each
// connection the server closes at once: the server lets no more of them wait to be taken on than
// its waiting bounds (closing the oldest idle ones that have waited a fair moment, or new ones
// after a short trial), so its descriptors stay within what the bound and the waiting bounds need;
// every call of the trusted client on 127.0.0.1 is served and each of its sessions starts within a
// second, and the process never runs out of descriptors. In a sanitizer's build the server accepts
// several times slower than the flood reconnects what it closes, so the listener's backlog may be
// full when the trusted client connects and its connect is retried after a second: there a start
// is bounded at three seconds more than one without the flood.
// Before, the accepted connections piled up in the accept queue, three descriptors each, until
// the process had none left; then the server held every one of them waiting, some 9,000
// descriptors.
TEST_F(KRpcCommandServerTest, AFloodFromManyAddressesFailsNoTrustedCallAndHoldsTheServersDescriptorsDown) {
    const std::vector<std::string> sources = test_support::loopback_addresses(2, 250);
    const kavorrpc::session_start_limits_t limits;
    // Both ends of each flood connection are the process's, beside the descriptor reserve, what
    // the server may hold and the test's own.
    const size_t room = static_cast<size_t>(limits.descriptor_reserve) + held_at_most(limits) + 512;
    const size_t share = kavorrpc::address_share(limits);
    const size_t limit = test_support::descriptor_limit(2 * sources.size() * (share - 1) + room);
    const size_t per_source = std::min(share - 1, limit > room ? (limit - room) / (2 * sources.size()) : 0);
    const size_t holding = per_source * sources.size();
    if (holding <= static_cast<size_t>(limits.max_pending) + kavorrpc::most_waiting(limits)) {
        GTEST_SKIP() << "a limit of " << limit << " descriptors leaves no room for a flood beyond the bounds";
    }
    start();
    test_support::log_capture_t capture;
    // A session's start without the flood, as fast as this build and machine make it.
    trusted_sessions_t quiet;
    timed_trusted_session("127.0.0.1", 1, quiet);
    ASSERT_EQ(quiet.served, 1) << quiet.first_failure;
    test_support::connection_flood_t flood(
        port_, test_support::flood_plan_t{sources, holding, {}, 2000000, 120000, 64});
    // It has opened as many as it holds, and reopens what the server closes.
    ASSERT_TRUE(flood.wait_connects(holding));
    held_sampler_t sampler(port_);
    constexpr int kSessions = 10;
    trusted_sessions_t trusted;
    for (int i = 0; i < kSessions; ++i) {
        timed_trusted_session("127.0.0.1", 5, trusted);
    }
    const size_t held = sampler.stop();
    const uint64_t connects = flood.stop();
    EXPECT_EQ(trusted.served, kSessions) << trusted.first_failure;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_LT(trusted.slowest_start_ms, quiet.slowest_start_ms + 3000);
#else
    EXPECT_LT(trusted.slowest_start_ms, 1000);
#endif
    EXPECT_LE(held, held_at_most(limits)) << "flood connections: " << connects;
    EXPECT_EQ(capture.text().find("Too many open files"), std::string::npos);
}

// Floods from one address (127.0.0.2) whose connections send something at once and then stall,
// reopening each one the server closes: the whole 36-byte kRPC header of an MTL connection, its
// first byte, or the header and the first byte of the value that follows it. Beside each, every session of
// the trusted client starts, from another address and from the flood's own; and at the bound a new connection
// from another address displaces one of the flood's.
TEST_F(KRpcCommandServerTest, ATrustedClientStartsItsSessionsBesideAFloodThatSendsAndStalls) {
    const bytes_t type = guid_bytes(kavorrpc::MtlSessionType());
    struct case_t {
        const char* name;
        std::function<std::vector<uint8_t>(uint64_t)> greeting;
    };
    const case_t cases[] = {
        {"the header", [](uint64_t) { return mtl_header(guid::guid_t::Create(), 0); }},
        {"one byte", [&](uint64_t) { return bytes_t{type[0]}; }},
        {"the header and one byte more",
         [](uint64_t) {
             return concat({mtl_header(guid::guid_t::Create(), 0), bytes_t{0}});
         }},
    };
    constexpr size_t kHolding = 288;
    constexpr int kTries = 10;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        test_support::log_capture_t capture;
        test_support::connection_flood_t flood(
            port_, test_support::flood_plan_t{{"127.0.0.2"}, kHolding, c.greeting, 2000000, 120000, 64});
        // It holds more than the bound and reopens what the server closes.
        ASSERT_TRUE(flood.wait_connects(2 * kHolding));
        trusted_sessions_t trusted;
        for (int i = 0; i < kTries; ++i) {
            timed_trusted_session("127.0.0.1", 1, trusted);
            timed_trusted_session("127.0.0.2", 1, trusted);
        }
        flood.stop();
        EXPECT_EQ(trusted.served, 2 * kTries) << trusted.first_failure;
        const std::string log = capture.text();
        EXPECT_NE(log_line_with(log, "The connection from 'remote: [::ffff:127.0.0.2]:",
                                "' is closed to make room for 'remote: [::ffff:127.0.0.1]:"),
                  "");
        EXPECT_EQ(log_line_with(log, "The connection from 'remote: [::ffff:127.0.0.1]:", "' is closed"), "");
        stop();
    }
}

// A connection with reconnects on that is given up on, at its deadline or to make room, is cut
// (no stop exchange with its silent peer): the server thread takes the next client at once.
TEST_F(KRpcCommandServerTest, ALateConnectionWithReconnectsOnIsCutAndTheNextClientIsServedAtOnce) {
    struct case_t {
        const char* name;
        kavorrpc::session_start_limits_t limits;
    };
    constexpr int32_t kBoundMs = 500;
    const case_t cases[] = {
        {"deadline", kavorrpc::session_start_limits_t{kBoundMs, 256}},
        {"bound", kavorrpc::session_start_limits_t{600000, 1}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        start(mtl::server::CMtlSessionFactory::kHandshakeTimeoutMs, c.limits);
        test_support::log_capture_t capture;
        peer_conn_t late(test_support::connect_loopback_from("127.0.0.2", port_));
        late.write(concat({mtl_header(guid::guid_t::Create(), 0), u32_bytes(0),
                           test_support::reco_frame(true, 5000, 60000)}));
        EXPECT_EQ(late.read(4), kAck);
        EXPECT_EQ(late.read(4), kZero);
        EXPECT_EQ(late.read(4), kAck);  // the options
        EXPECT_EQ(late.read(4), kAck);  // the channel is made; its peer says nothing more
        std::unique_ptr<peer_conn_t> next;
        if (c.limits.timeout_ms == kBoundMs) {
            ASSERT_TRUE(
                capture.wait_for(not_started_line(late.fd(), kBoundMs, "authentication tag", "127.0.0.2")))
                << capture.text();
            next = connect();
        } else {
            next = connect();
            // Its step: the reconnect options until the processor has moved on after the last
            // acknowledgement, then the authentication tag.
            ASSERT_TRUE(
                capture.wait_for(displaced_line(late.fd(), "127.0.0.2", next->fd(), "127.0.0.1", 1, "")))
                << capture.text();
        }
        // The server thread is free: it takes the next connection at once, not after the stop
        // exchange with the silent peer has timed out.
        EXPECT_TRUE(
            capture.wait_for("Accepted incoming kRPC connection from '" + peer_text(next->fd()) + "'.", 1000))
            << capture.text();
        EXPECT_TRUE(closed_by_server(late.fd()));
        next->write(concat(
            {mtl_header(guid::guid_t::Create(), 0), u32_bytes(12345), test_support::reco_frame(false)}));
        EXPECT_EQ(next->read(4), kAck);
        EXPECT_EQ(next->read(4), kZero);
        EXPECT_EQ(next->read(4), kAck);
        next->write(kCert);
        EXPECT_EQ(next->read(4), kAck);
        test_support::mtl_client_t client(boost::make_shared<test_support::tcp_stream_dev_t>(next->release()),
                                          client_identity_, fingerprint_of(*client_identity_));
        EXPECT_NE(client.rpc("GetVersion").find("<OutputArguments><version value="), std::string::npos);
        client.finish();
        stop();
    }
}

// A set-up that fails over a reconnectable channel whose peer then says nothing: the channel's
// stop exchange waits for that peer on the connection's own thread, and the server thread takes
// the next client at once.
TEST_F(KRpcCommandServerTest, AFailedSetUpOverAReconnectableChannelHoldsNoServerThreadWhileItsPeerIsSilent) {
    start();
    test_support::log_capture_t capture;
    const guid::guid_t id = guid::guid_t::Create();
    peer_conn_t silent(test_support::connect_loopback_from("127.0.0.2", port_));
    silent.write(concat({mtl_header(id, 0), u32_bytes(0), test_support::reco_frame(true, 5000, 60000)}));
    EXPECT_EQ(silent.read(4), kAck);
    EXPECT_EQ(silent.read(4), kZero);
    EXPECT_EQ(silent.read(4), kAck);  // the options
    EXPECT_EQ(silent.read(4), kAck);  // the channel is made
    // One data packet (type 0, 4 bytes, serial 1) with a tag the server refuses, then nothing.
    silent.write(concat({bytes_t{0}, u32_bytes(4), u32_bytes(1), u32_bytes(0), bytes_t{'N', 'T', 'L', 'M'}}));
    ASSERT_TRUE(capture.wait_for("Kavor RPC client processor thread is broken")) << capture.text();
    ASSERT_TRUE(capture.wait_for("Reconnectable stop request was sent on " + id.ToAString() + "."))
        << capture.text();
    auto next = connect();
    EXPECT_TRUE(
        capture.wait_for("Accepted incoming kRPC connection from '" + peer_text(next->fd()) + "'.", 1000))
        << capture.text();
    next->write(
        concat({mtl_header(guid::guid_t::Create(), 0), u32_bytes(12345), test_support::reco_frame(false)}));
    EXPECT_EQ(next->read(4), kAck);
    EXPECT_EQ(next->read(4), kZero);
    EXPECT_EQ(next->read(4), kAck);
    next->write(kCert);
    EXPECT_EQ(next->read(4), kAck);
    test_support::mtl_client_t client(boost::make_shared<test_support::tcp_stream_dev_t>(next->release()),
                                      client_identity_, fingerprint_of(*client_identity_));
    EXPECT_NE(client.rpc("GetVersion").find("<OutputArguments><version value="), std::string::npos);
    client.finish();
    stop();  // cuts the stop exchange that still waits for the silent peer
}

// The class "Gate": its command "Wait" answers "done" when the gate has opened and the rest of
// the call, `rest` after that, has passed: a call whose length the test decides.
class slow_call_set_t : public mtl::IMTLCommandSet {
public:
    explicit slow_call_set_t(std::chrono::milliseconds rest) : rest_(rest) {}
    std::string GetClassName() const override { return "Gate"; }
    mtl::CMTLCommandArgs::ptr_t Execute(const mtl::CMTLCommand::ptr_t&) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++entered_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        }
        std::this_thread::sleep_for(rest_);
        const auto out = mtl::CMTLCommandArgs::Create();
        out->SetString("answer", "done");
        return out;
    }
    // False when no call entered within 10 s.
    bool wait_entered() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return entered_ > 0; });
    }
    void open() {
        const std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    const std::chrono::milliseconds rest_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

// The answer of a "Gate" "Wait" call: "done", the failure's text, or the error that ended it.
std::string gate_call(test_support::mtl_client_t& client) {
    std::string answer;
    const std::string error = test_support::what_of([&] {
        const auto result = client.call("Gate", "Wait", mtl::CMTLCommandArgs::Create());
        answer =
            result->IsFailed() ? "failed: " + result->GetException() : result->GetArgs()->GetString("answer");
    });
    return error == "<nothing thrown>" ? answer : error;
}

// A stop while a call of a few seconds runs: the call finishes and its caller gets the real
// answer before the connection closes, and the stop then ends.
TEST_F(KRpcCommandServerTest, AStopDuringACallLetsTheCallAnswerAndThenEnds) {
    const auto slow = boost::make_shared<slow_call_set_t>(std::chrono::milliseconds(2000));
    sets_.push_back(slow);
    start();
    test_support::log_capture_t capture;
    auto peer = open_mtl_connection();
    test_support::mtl_client_t client(boost::make_shared<test_support::tcp_stream_dev_t>(peer->release()),
                                      client_identity_, fingerprint_of(*client_identity_));
    auto calling = std::async(std::launch::async, [&] { return gate_call(client); });
    ASSERT_TRUE(slow->wait_entered());
    auto stopping = std::async(std::launch::async, [&] { stop(); });
    ASSERT_TRUE(capture.wait_for("Stopping client sessions.")) << capture.text();
    slow->open();  // two more seconds, then the answer
    EXPECT_EQ(calling.get(), "done");
    EXPECT_EQ(stopping.wait_for(std::chrono::seconds(15)), std::future_status::ready)
        << "the stop still waits after 15 s";
    stopping.get();
    EXPECT_ANY_THROW(client.rpc("GetVersion"));  // the connection has ended after the answer
}

// The threads of this process whose names begin with `prefix` (the kernel keeps 15 characters).
size_t threads_named(const std::string& prefix) {
    size_t count = 0;
    DIR* const tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return 0;
    }
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name.compare(0, prefix.size(), prefix) == 0) {
            ++count;
        }
    }
    ::closedir(tasks);
    return count;
}

// True once no thread of a connection remains (its processor's, its channel's stages); false
// after 10 s.
bool connection_threads_end() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (threads_named("Client processo") + threads_named("(async) reconn.") != 0) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A peer sets up a session over a reconnectable channel, breaks the connection and re-attaches
// with a second one, on which it says nothing after the channel took it: the start's deadline
// cuts the connection while the channel's handshake waits on the second, which ends it at once.
// No thread of the connection is left, and the server's stop ends within seconds.
TEST_F(KRpcCommandServerTest, ACutDuringAReattachHandshakeHoldsNoThreadAndTheStopEndsAtOnce) {
    constexpr int32_t kBoundMs = 1000;
    start(mtl::server::CMtlSessionFactory::kHandshakeTimeoutMs,
          kavorrpc::session_start_limits_t{kBoundMs, 256});
    test_support::log_capture_t capture;
    const guid::guid_t id = guid::guid_t::Create();
    auto first = connect();
    first->write(concat({mtl_header(id, 0), u32_bytes(0), test_support::reco_frame(true, 5000, 60000)}));
    EXPECT_EQ(first->read(4), kAck);
    EXPECT_EQ(first->read(4), kZero);
    EXPECT_EQ(first->read(4), kAck);  // the options
    EXPECT_EQ(first->read(4), kAck);  // the channel is made
    const std::string cut_line = not_started_line(first->fd(), kBoundMs, "authentication tag");
    auto second = connect();
    second->write(mtl_header(id, 1));
    EXPECT_EQ(second->read(4), kAck);
    ASSERT_TRUE(capture.wait_for("Socket connection [" + id.ToAString() + "] was reattached."));
    first.reset();
    EXPECT_EQ(second->read(4), kAck);                           // the channel took it
    EXPECT_EQ(second->read(8), concat({u32_bytes(1), kZero}));  // its status: the handshake waits
    ASSERT_TRUE(capture.wait_for(cut_line)) << capture.text();
    EXPECT_TRUE(closed_by_server(second->fd()));
    EXPECT_TRUE(connection_threads_end()) << "a connection's thread is still held";

    auto stopping = std::async(std::launch::async, [&] { stop(); });
    const bool stopped = stopping.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!stopped) {
        second.reset();  // what ended the stop before
    }
    EXPECT_TRUE(stopped) << "the stop still waits after 10 s";
    stopping.get();
}

// Sessions whose peers stop answering, each over a reconnectable channel: the stop ends them all
// at once, each orderly end (the channel's stop exchange, which such a peer never confirms) cut
// at its bound, instead of a minute for each, one after another.
TEST_F(KRpcCommandServerTest, AStopWithTenSilentSessionsOverReconnectableChannelsEndsWithinSeconds) {
    start();
    test_support::log_capture_t capture;
    std::vector<std::unique_ptr<test_support::channel_client_t>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(open_channel_session());
        ASSERT_TRUE(clients.back()->mtl) << capture.text();
        clients.back()->device->freeze();
    }
    auto stopping = std::async(std::launch::async, [&] { stop(); });
    const bool stopped = stopping.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
    if (!stopped) {
        for (const auto& client : clients) {
            client->device->thaw();  // the peers answer: what ended the stop before
        }
    }
    EXPECT_TRUE(stopped) << "the stop still waits after 15 s";
    stopping.get();
    EXPECT_NE(capture.text().find("Stopping client sessions: 10 connections did not end in order within "
                                  "2000 ms and were cut."),
              std::string::npos)
        << capture.text();
}

// Sessions busy with calls, each over a reconnectable channel with a live peer: the stop ends
// them in order. Each call is answered for real, or its connection ends before its answer; none
// is answered with a failure.
TEST_F(KRpcCommandServerTest, AStopWithBusySessionsEndsThemInOrderAndFailsNoCall) {
    start();
    test_support::log_capture_t capture;
    std::vector<std::unique_ptr<test_support::channel_client_t>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(open_channel_session());
        ASSERT_TRUE(clients.back()->mtl) << capture.text();
    }
    std::atomic<int> answered{0};
    std::vector<std::future<std::string>> calling;
    for (const auto& client : clients) {
        calling.push_back(std::async(std::launch::async, [&answered, &client] {
            for (;;) {
                std::string answer;
                const std::string error =
                    test_support::what_of([&] { answer = client->mtl->rpc("GetVersion"); });
                if (error != "<nothing thrown>") {
                    return std::string();  // the connection ended
                }
                if (answer.find("<OutputArguments><version value=") == std::string::npos) {
                    return answer;
                }
                ++answered;
            }
        }));
    }
    // Calls that all fail would never reach 100: the stop below ends them, and the check says so.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answered.load() < 100 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
    }
    EXPECT_GE(answered.load(), 100) << "the calls were not answered before the stop";
    auto stopping = std::async(std::launch::async, [&] { stop(); });
    EXPECT_EQ(stopping.wait_for(std::chrono::seconds(15)), std::future_status::ready)
        << "the stop still waits after 15 s";
    for (auto& call : calling) {
        EXPECT_EQ(call.get(), "");
    }
    stopping.get();
    EXPECT_EQ(capture.text().find("did not end in order"), std::string::npos) << capture.text();
}

}  // namespace
