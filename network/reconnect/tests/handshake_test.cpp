/*
 * Tests the handshake that both ends run on a new connection before traffic goes on. The ends
 * first exchange a status, which decides between going on, an unrecoverable error and a forced
 * close; an acknowledge and a serial follow, and the peer's serial tells which packets may leave
 * the history. handshake_side_t bundles what one end needs and turns the way a run ends into text,
 * so outcomes compare as strings. The peer is a second live end over loopback, a recorded answer,
 * or a socket that closes halfway.
 */
#include <future>
#include <string>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "network/reconnect/channel_exceptions.h"
#include "network/reconnect/packet_type.h"
#include "network/reconnect/post_reconnect_handshake.h"
#include "network/reconnect/tests/channel_test_support.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/tcp_stream_dev.h"

namespace {

using namespace alglib::reconnect;

// One side of a handshake: its own confirmation sender and history.
struct handshake_side_t {
    // Members are initialised in the order they are declared: the confirmation sender needs the
    // allocator and the port, and the handshake needs the sender and the history, so the handshake
    // has to stay last. The history is shared with it, which lets a test fill and inspect it from
    // outside.
    boost::shared_ptr<channel_port_t> port = boost::make_shared<channel_port_t>();
    boost::shared_ptr<packet_mem_allocator_t> allocator = create_packet_mem_allocator("");
    boost::shared_ptr<traffic_history_t> history = boost::make_shared<traffic_history_t>();
    boost::shared_ptr<confirmation_sender_t> confirmations =
        boost::make_shared<confirmation_sender_t>(allocator, boost::make_shared<data_send_queue_t>(port, 3));
    post_reconnect_handshake_t handshake{confirmations, history};

    // "ok", or the class ("unrecoverable", "force close", "other") and what() of the failure.
    std::string run(const boost::shared_ptr<io::io_dev_t>& device, bool recoverable, bool force_close) {
        // Handlers are tried from the top, so the one for std::exception must stay last, or it
        // would take the two named outcomes as well.
        try {
            handshake.run(device, recoverable, force_close);
            return "ok";
        } catch (const unrecoverable_exc_t& e) {
            return std::string("unrecoverable: ") + e.what();
        } catch (const force_close_exc_t& e) {
            return std::string("force close: ") + e.what();
        } catch (const std::exception& e) {
            return std::string("other: ") + e.what();
        }
    }
};

TEST(PostReconnectHandshake, BothSidesReachTheSameOutcomeOverOneConnection) {
    const std::string unrecoverable_trace = "\n--tr:Post-reconnect handshake returned an error.";
    const std::string forced =
        "force close: Connection was forcibly closed.\n--tr:Connection was forcibly closed "
        "after post-reconnect handshake.";
    const struct {
        const char* name;
        // When just one end cannot go on, the texts differ: the willing end names its remote peer,
        // the other reports its own protocol error. One forced flag is enough to give both ends
        // the same forced close, even if the other end cannot go on.
        bool a_recoverable, a_force, b_recoverable, b_force;
        std::string a_outcome, b_outcome;
    } cases[] = {
        {"both can go on", true, false, true, false, "ok", "ok"},
        {"the peer cannot go on", true, false, false, false,
         "unrecoverable: Connection was forcibly closed by remote peer." + unrecoverable_trace,
         "unrecoverable: Unrecoverable protocol error." + unrecoverable_trace},
        {"a forced close on one side", true, true, true, false, forced, forced},
        {"a forced close wins over an unrecoverable peer", true, true, false, false, forced, forced},
    };
    for (const auto& c : cases) {
        const auto pair = test_support::make_loopback_pair();
        auto a_device = boost::make_shared<test_support::tcp_stream_dev_t>(pair.client);
        auto b_device = boost::make_shared<test_support::tcp_stream_dev_t>(pair.server);
        handshake_side_t a;
        handshake_side_t b;
        // Each end waits for bytes from the other, so running them in turn on one thread would
        // hang. The future is declared after the sides and devices it refers to, so its destructor
        // waits for the thread before they are destroyed.
        auto b_outcome =
            std::async(std::launch::async, [&] { return b.run(b_device, c.b_recoverable, c.b_force); });
        EXPECT_EQ(a.run(a_device, c.a_recoverable, c.a_force), c.a_outcome) << c.name;
        EXPECT_EQ(b_outcome.get(), c.b_outcome) << c.name;
        // Each side read exactly what the other wrote: nothing is left over on the connection.
        a_device->close();
        b_device->close();
        char rest = 0;
        EXPECT_EQ(b_device->read(&rest, 1), static_cast<uint64_t>(-1)) << c.name;
    }
}

TEST(PostReconnectHandshake, WritesItsStatusAckAndSerialAndAppliesThePeersSerial) {
    handshake_side_t side;
    // Fills the history with packets 1 to 3, with no payload, as traffic sent but not yet
    // confirmed.
    for (uint64_t serial = 1; serial <= 3; ++serial) {
        packet_ref_t p = side.allocator->allocate(0);
        set_packet_type(p, kDataPacket);
        set_payload_size(p, 0);
        set_packet_serial(p, serial);
        side.history->add(p);
    }
    // The peer reports 2 as the last serial it received, so packets 1 and 2 leave the history and
    // packet 3 stays.
    auto peer = boost::make_shared<test_support::recording_dev_t>(test_support::handshake_answer(2));
    EXPECT_EQ(side.run(peer, true, false), "ok");
    // This side has received no packets, so the serial it reports is 0.
    EXPECT_EQ(peer->output(), test_support::handshake_answer(0));
    EXPECT_EQ(side.history->size(), 1u);
    EXPECT_EQ(side.history->last_confirmed(), 2u);
}

TEST(PostReconnectHandshake, AConnectionThatBreaksInTheStatusExchangeFailsWithoutAcknowledges) {
    const auto pair = test_support::make_loopback_pair();
    auto device = boost::make_shared<test_support::tcp_stream_dev_t>(pair.client);
    test_support::tcp_stream_dev_t peer(pair.server);
    // Sends three bytes of the first four-byte status word. The length is given because the
    // literal contains zero bytes. The socket buffers them, so the peer can write and close before
    // the handshake starts, without a second thread.
    peer.write("\x01\x00\x00", 3);
    peer.close();
    handshake_side_t side;
    // The stream's own error (the end of the stream, or a reset, as the peer's socket reports it),
    // with no outcome and no acknowledge: the engine takes it for a failed attempt.
    const std::string outcome = side.run(device, true, false);
    EXPECT_EQ(outcome.compare(0, 7, "other: "), 0) << outcome;
    // The verdicts of the handshake carry a trace with this word, so its absence shows that none
    // was reached.
    EXPECT_EQ(outcome.find("handshake"), std::string::npos) << outcome;
}

}  // namespace
