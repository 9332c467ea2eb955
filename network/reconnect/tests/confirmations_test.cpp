/*
 * Drives the confirmation processor, the confirmation sender, the send queue and the traffic
 * history together on one thread, with a clock that moves only by hand. Packets go in through
 * receive; what has become due for the peer comes out through collected. The processor works on
 * the same history and confirmation sender that the tests look at, so a packet's effect shows
 * there at once. Google Test builds the fixture anew for each test, which is why serials start
 * again at 1.
 */
#include <list>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "CommonLib/streams/array.h"
#include "CommonLib/streams/mem_stream.h"
#include "network/reconnect/confirmation_processor.h"
#include "network/reconnect/confirmation_sender.h"
#include "network/reconnect/packet_type.h"
#include "network/reconnect/tests/channel_test_support.h"
#include "network/reconnect/traffic_history.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using namespace alglib::reconnect;
using test_support::what_of;

class ConfirmationTest : public ::testing::Test {
protected:
    packet_ref_t make(int type, uint64_t serial, const std::string& bytes = std::string()) {
        return test_support::make_packet(*allocator_, type, serial, bytes);
    }
    // What the receiver stage does with one packet: the payload when it is delivered.
    std::string receive(const packet_ref_t& p) {
        // The answer of accept is kept because process runs for dropped packets too: a duplicate
        // gives "-" here and is still processed.
        const bool delivered = processor_.accept(p);
        processor_.process(p);
        return delivered ? std::string(payload(p), payload_size(p)) : std::string("-");
    }
    // The confirmations the sender stage would collect now, as "type:serial".
    std::vector<std::string> collected() {
        // Collecting takes the pending confirmations away, so each call shows just what became due
        // since the call before.
        std::list<packet_ref_t> list;
        confirmations_->collect_confirmations(list);
        std::vector<std::string> result;
        for (const auto& p : list) {
            result.push_back(std::to_string(packet_type(p)) + ":" + std::to_string(packet_serial(p)));
        }
        return result;
    }

    // Members are built in the order declared, and later ones take earlier ones: send_queue_ needs
    // port_, confirmations_ needs allocator_, send_queue_ and clock_, and processor_ comes last.
    // Moving one above what it uses would hand over a null pointer.
    boost::shared_ptr<test_support::manual_clock_t> clock_ =
        boost::make_shared<test_support::manual_clock_t>();
    boost::shared_ptr<channel_port_t> port_ = boost::make_shared<channel_port_t>();
    boost::shared_ptr<packet_mem_allocator_t> allocator_ = create_packet_mem_allocator("");
    boost::shared_ptr<data_send_queue_t> send_queue_ = boost::make_shared<data_send_queue_t>(port_, 3);
    boost::shared_ptr<traffic_history_t> history_ = boost::make_shared<traffic_history_t>();
    boost::shared_ptr<confirmation_sender_t> confirmations_ =
        boost::make_shared<confirmation_sender_t>(allocator_, send_queue_, clock_);
    confirmation_processor_t processor_{allocator_, history_, confirmations_};
};

TEST_F(ConfirmationTest, DuplicatesAreDroppedAndAGapIsAProtocolError) {
    EXPECT_EQ(receive(make(kDataPacket, 1, "a")), "a");
    EXPECT_EQ(receive(make(kDataPacket, 2, "b")), "b");
    // Serial 2 again while 3 is expected is a repeat, as a resend after a reconnect can bring, so
    // it is dropped without an error and 3 still fits.
    EXPECT_EQ(receive(make(kDataPacket, 2, "b")), "-");
    EXPECT_EQ(receive(make(kDataPacket, 3, "c")), "c");
    // The duplicate still refreshed the last received serial.
    EXPECT_EQ(confirmations_->last_received(), 3u);

    EXPECT_EQ(what_of([&] { receive(make(kDataPacket, 5, "e")); }),
              "Unexpected packet serial number [5]. Expected number: [4].");
    // Serial 4 is the one expected, which leaves the type as the only reason to fail.
    EXPECT_EQ(what_of([&] { receive(make(7, 4)); }), "Unexpected packet type: [7].");
}

// One missing serial is enough to fail: taking 3 as the next packet would lose packet 2 unnoticed.
TEST_F(ConfirmationTest, ThreeWhileTwoIsExpectedIsAGap) {
    receive(make(kDataPacket, 1, "a"));
    EXPECT_EQ(what_of([&] { receive(make(kDataPacket, 3, "c")); }),
              "Unexpected packet serial number [3]. Expected number: [2].");
}

TEST_F(ConfirmationTest, StopRequestTakesASerialDeliversNothingAndIsConfirmedAtOnce) {
    receive(make(kDataPacket, 1, "a"));
    EXPECT_EQ(receive(make(kStopRequest, 2)), "-");
    // The request used up serial 2 although it delivered nothing, so the next packet must carry 3.
    EXPECT_EQ(processor_.expected_serial(), 3u);
    // The data confirmation is flushed first, then the stop confirmation follows it.
    EXPECT_EQ(collected(), (std::vector<std::string>{"1:1", "3:2"}));
    packet_ref_t out;
    // The queue holds no packet, so false under so large a wait means that the pop was ended by
    // the wake-up.
    EXPECT_FALSE(send_queue_->pop(out, 600000)) << "the sender is woken";
}

TEST_F(ConfirmationTest, DataConfirmationLeavesEvery48PacketsOrAfter5000Ms) {
    for (uint64_t serial = 1; serial <= 47; ++serial) {
        receive(make(kDataPacket, serial, "x"));
    }
    // The clock has not moved, so only the packet count matters here: 47 is one short.
    EXPECT_TRUE(collected().empty());
    receive(make(kDataPacket, 48, "x"));
    EXPECT_EQ(collected(), std::vector<std::string>{"1:48"});

    // Packets 48 and 49 arrive at the same clock time. At 4999 ms packet 50 brings nothing; one
    // millisecond later packet 51 does, though only three packets have come since the last
    // confirmation.
    receive(make(kDataPacket, 49, "x"));
    clock_->advance(4999);
    receive(make(kDataPacket, 50, "x"));
    EXPECT_TRUE(collected().empty());
    clock_->advance(1);
    receive(make(kDataPacket, 51, "x"));
    EXPECT_EQ(collected(), std::vector<std::string>{"1:51"});

    // Several due confirmations before a collection leave as one, with the latest serial.
    for (uint64_t serial = 52; serial <= 99 + 48; ++serial) {
        // Serials 52 to 147 are 96 packets, so a confirmation falls due at 99 and again at 147.
        receive(make(kDataPacket, serial, "x"));
    }
    EXPECT_EQ(collected(), std::vector<std::string>{"1:147"});
}

TEST_F(ConfirmationTest, HistoryDropsWhatAConfirmationCoversAndNeverKeepsDataConfirmations) {
    for (uint64_t serial = 1; serial <= 4; ++serial) {
        history_->add(make(kDataPacket, serial, "x"));
    }
    // Had this been kept, the size below would be 3: serials 3 and 4 stay after 2 is confirmed,
    // and 9 would stay with them.
    history_->add(make(kDataConfirmation, 9));
    receive(make(kDataConfirmation, 2));
    EXPECT_EQ(history_->size(), 2u);
    EXPECT_EQ(history_->last_confirmed(), 2u);
    // An older confirmation must not move the last confirmed serial back.
    history_->confirm(1);
    EXPECT_EQ(history_->last_confirmed(), 2u);

    // Packet 5 stands for one left over from an earlier resend. The history goes in front of it,
    // which keeps the list in serial order.
    std::list<packet_ref_t> resend{make(kDataPacket, 5, "x")};
    history_->move_all_to(resend);
    EXPECT_TRUE(history_->is_empty());
    std::vector<uint64_t> serials;
    for (const auto& p : resend) {
        serials.push_back(packet_serial(p));
    }
    EXPECT_EQ(serials, (std::vector<uint64_t>{3, 4, 5}));
}

TEST_F(ConfirmationTest, HistoryWarnsOnceAbove96Packets) {
    test_support::log_capture_t capture;
    const std::string warning = "Traffic history size is dangerously high.";
    for (uint64_t serial = 1; serial <= 96; ++serial) {
        history_->add(make(kDataPacket, serial, "x"));
    }
    EXPECT_EQ(capture.text().find(warning), std::string::npos);
    history_->add(make(kDataPacket, 97, "x"));
    // Confirming 90 leaves 91 to 97, seven packets. The 103 added next bring the history to 110,
    // above the limit a second time, yet the warning must not come again.
    history_->confirm(90);
    for (uint64_t serial = 98; serial <= 200; ++serial) {
        history_->add(make(kDataPacket, serial, "x"));
    }
    const std::string text = capture.text();
    ASSERT_NE(text.find(warning), std::string::npos);
    EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos);
}

TEST_F(ConfirmationTest, SerialExchangeWritesTheLastReceivedAndAppliesThePeers) {
    receive(make(kDataPacket, 1, "a"));
    receive(make(kDataPacket, 2, "b"));
    io::mem_stream_tt<cnt::array_t<char>> out;
    confirmations_->write_last_received(out);
    EXPECT_EQ(std::string(out.get_buffer()->begin(), out.get_buffer()->end()), test_support::le_bytes(2, 8));

    history_->add(make(kDataPacket, 1, "x"));
    history_->add(make(kDataPacket, 2, "y"));
    test_support::log_capture_t capture;
    const std::string peer = test_support::le_bytes(1, 8);
    io::mem_stream_tt<cnt::array_t<char>> in(
        boost::make_shared<cnt::array_t<char>>(peer.begin(), peer.end()));
    // The peer's serial acts like a confirmation: of packets 1 and 2 only the second stays to be
    // sent again.
    history_->read_peer_last_received(in);
    EXPECT_EQ(history_->size(), 1u);
    EXPECT_NE(capture.text().find("After reconnect confirmation received: [1]."), std::string::npos);

    io::mem_stream_tt<cnt::array_t<char>> short_in(boost::make_shared<cnt::array_t<char>>(3, '\0'));
    EXPECT_EQ(what_of([&] { history_->read_peer_last_received(short_in); }),
              "Failed to retrieve value from the binary stream: received less bytes (3) than expected (8).");
}

}  // namespace
