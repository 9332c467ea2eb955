/*
 * Runs the sender and receiver stages on their own threads over recording devices and checks what
 * they write, log and leave in the port. The fixture wires up one channel: the stages share the
 * holder, the engine, the history and the confirmation sender, while the test plays the writer,
 * the reader and the peer. build() has to come before a stage is started, since it makes the
 * holder and engine that the stages take. A broken connection is played by handing the engine an
 * error or by a device whose writes fail or whose input ends; new connections come from the fake
 * reconnector. The unstable connection check is tested by itself on a manual clock.
 */
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "CommonLib/threads/proc_thread.h"
#include "network/network_reconnect_ctx.h"
#include "network/reconnect/confirmation_processor.h"
#include "network/reconnect/data_queue.h"
#include "network/reconnect/packet_type.h"
#include "network/reconnect/packet_writer.h"
#include "network/reconnect/receiver_stage.h"
#include "network/reconnect/sender_stage.h"
#include "network/reconnect/tests/channel_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using namespace alglib::reconnect;
using test_support::what_of;

// The parts of one channel around a stage, over a first device the test gives.
class StageTest : public ::testing::Test {
protected:
    // Wires in the port and queues that the fixture holds at this moment. A test that replaces
    // them has to do so before the call, or the breaker would act on the old queues.
    void build(boost::shared_ptr<io::io_dev_t> first) {
        auto options = boost::make_shared<io::CNetworkReconnectOptions>();
        options->Enable(5000, 1800000);
        context_ = boost::make_shared<io::CNetworkReconnectCtx>(
            options, boost::make_shared<io::CNetworkReconnectGlobalState>());
        holder_ = boost::make_shared<io_dev_holder_t>(first, port_);
        auto breaker = boost::make_shared<protocol_breaker_t>(holder_);
        // With both queues on the breaker, one failed connection stops the queueing of received
        // packets and the taking of outgoing ones together.
        breaker->add_breakable(receive_);
        breaker->add_breakable(send_);
        engine_ = boost::make_shared<reconnect_engine_t>(
            context_, holder_, breaker, reconnector_,
            boost::make_shared<post_reconnect_handshake_t>(confirmations_, history_), clock_);
    }
    // Goes through context_ and passes on holder_ and engine_, all of them null until build() has
    // run. Tests end the thread by completing port_ and then waiting for it.
    void start_sender() {
        sender_ = boost::make_shared<synch::proc_thread_t>(
            port_, boost::make_shared<sender_stage_t>(send_, holder_, engine_, history_, confirmations_, "s",
                                                      context_->GetOptions(), clock_));
    }
    void start_receiver() {
        auto processor = boost::make_shared<confirmation_processor_t>(allocator_, history_, confirmations_);
        // The trigger is given the send queue because the peer's stop request makes this side post
        // its own there.
        auto trigger = boost::make_shared<protocol_stop_trigger_t>(send_, allocator_, port_);
        receiver_ = boost::make_shared<synch::proc_thread_t>(
            port_, boost::make_shared<receiver_stage_t>(receive_, holder_, engine_, allocator_, processor,
                                                        trigger, "r"));
    }
    packet_ref_t make(int type, uint64_t serial, const std::string& bytes = std::string()) {
        return test_support::make_packet(*allocator_, type, serial, bytes);
    }
    std::string wire(int type, uint64_t serial, const std::string& bytes = std::string()) {
        packet_ref_t p = make(type, serial, bytes);
        // The explicit length keeps zero bytes, at which a plain C string would end, and cuts the
        // packet to its header and payload.
        return std::string((*p)->data(), packet_length(bytes.size()));
    }
    // "serial:payload" of the data packets in `bytes` from `start` on, "c" for a confirmation.
    static std::vector<std::string> sent(const std::string& bytes, size_t start) {
        std::vector<std::string> result;
        for (const auto& p : test_support::parse_packets(bytes, start)) {
            // A data packet with serial 2 and payload b becomes "2:b". Other types all become "c",
            // whichever they are.
            result.push_back(p.type == kDataPacket ? std::to_string(p.serial) + ":" + p.payload : "c");
        }
        return result;
    }

    // Time stands still unless a test advances it, so no limit measured on this clock runs out
    // while the stage threads work.
    boost::shared_ptr<test_support::manual_clock_t> clock_ =
        boost::make_shared<test_support::manual_clock_t>();
    boost::shared_ptr<channel_port_t> port_ = boost::make_shared<channel_port_t>();
    boost::shared_ptr<packet_mem_allocator_t> allocator_ = create_packet_mem_allocator("");
    boost::shared_ptr<data_queue_t> receive_ = boost::make_shared<data_queue_t>(port_, 3, true, false);
    boost::shared_ptr<data_send_queue_t> send_ = boost::make_shared<data_send_queue_t>(port_, 3);
    boost::shared_ptr<traffic_history_t> history_ = boost::make_shared<traffic_history_t>();
    // Built from allocator_, send_ and clock_, which therefore have to stay declared above it.
    boost::shared_ptr<confirmation_sender_t> confirmations_ =
        boost::make_shared<confirmation_sender_t>(allocator_, send_, clock_);
    boost::shared_ptr<test_support::fake_reconnector_t> reconnector_ =
        boost::make_shared<test_support::fake_reconnector_t>();
    boost::shared_ptr<io::CNetworkReconnectCtx> context_;
    boost::shared_ptr<io_dev_holder_t> holder_;
    boost::shared_ptr<reconnect_engine_t> engine_;
    boost::shared_ptr<synch::proc_thread_t> sender_;
    boost::shared_ptr<synch::proc_thread_t> receiver_;
};

TEST_F(StageTest, SenderResendsWhatWasNotConfirmedWithItsSerialsBeforeAnythingNew) {
    test_support::log_capture_t capture;
    auto first = boost::make_shared<test_support::recording_dev_t>();
    // With 0 in the peer's answer none of the packets counts as received, so 1 to 3 must all be
    // sent again.
    auto second = boost::make_shared<test_support::recording_dev_t>(test_support::handshake_answer(0));
    reconnector_->add_device(second);
    build(first);
    start_sender();
    packet_writer_t writer(send_, allocator_);
    for (const char* bytes : {"a", "b", "c"}) {
        writer.write(bytes, 1);
    }
    // A data confirmation goes out too, but is never kept for a resend.
    confirmations_->post_confirmation(48, kDataConfirmation);
    // Three data packets and one confirmation make 4 writes. Breaking the channel sooner could
    // leave packets in the queue, and the resend list would be shorter than the 3 checked below.
    ASSERT_TRUE(first->wait_writes(4));

    // The receiver's cycle failed: the engine breaks the channel and the sender reconnects.
    engine_->handle_error(test_support::recoverable_error("Connection reset by peer."));
    // The first 3 stands for the writes of the handshake, the second for the resent packets.
    // Waiting here before writing d makes sure that the resend was not set off by new data.
    ASSERT_TRUE(second->wait_writes(3 + 3));
    writer.write("d", 1);
    ASSERT_TRUE(second->wait_writes(3 + 4));
    // The exact list also shows that the confirmation was not resent: it would appear as "c".
    EXPECT_EQ(sent(second->output(), test_support::kHandshakeBytes),
              (std::vector<std::string>{"1:a", "2:b", "3:c", "4:d"}));

    port_->set_completed();
    // The log is read after the thread has ended, or the finishing line might not be in it yet.
    sender_->wait_for_completion(10000);
    const std::string log = capture.text();
    EXPECT_NE(log.find("Sender stage: running send cycle. Resend list: [0]."), std::string::npos);
    EXPECT_NE(log.find("Sender stage: running send cycle. Resend list: [3]."), std::string::npos);
    EXPECT_NE(log.find("Sender stage is finishing."), std::string::npos);
}

TEST_F(StageTest, AResendCutShortStartsAgainInSerialOrder) {
    auto first = boost::make_shared<test_support::recording_dev_t>();
    auto second = boost::make_shared<test_support::recording_dev_t>(test_support::handshake_answer(0));
    auto third = boost::make_shared<test_support::recording_dev_t>(test_support::handshake_answer(0));
    // The second connection takes the handshake and two resent packets, then breaks.
    second->fail_writes_after(3 + 2);
    // The order of adding is the order of use: second serves the first reconnect, third the one
    // after second has failed.
    reconnector_->add_device(second);
    reconnector_->add_device(third);
    build(first);
    start_sender();
    packet_writer_t writer(send_, allocator_);
    for (const char* bytes : {"a", "b", "c", "d"}) {
        writer.write(bytes, 1);
    }
    ASSERT_TRUE(first->wait_writes(4));
    engine_->handle_error(test_support::recoverable_error("Connection reset by peer."));
    // Packets 1 and 2 were written to second, but written is not confirmed, and the answer on
    // third is 0 again. Going on from 3 would lose both, so the whole list starts over.
    ASSERT_TRUE(third->wait_writes(3 + 4));
    EXPECT_EQ(sent(second->output(), test_support::kHandshakeBytes),
              (std::vector<std::string>{"1:a", "2:b"}));
    EXPECT_EQ(sent(third->output(), test_support::kHandshakeBytes),
              (std::vector<std::string>{"1:a", "2:b", "3:c", "4:d"}));
    port_->set_completed();
    sender_->wait_for_completion(10000);
}

TEST(UnstableConnection, FailsOnceNothingWasConfirmedForTheTimeout) {
    test_support::log_capture_t capture;
    auto clock = boost::make_shared<test_support::manual_clock_t>();
    unstable_connection_check_t check(60000, clock);
    // A change in the first argument, here from 0 to 1, counts as progress; a repeated 1 does not.
    // The second argument tells whether packets still wait for confirmation.
    check.check(0, false);
    check.check(1, true);  // progress
    clock->advance(50000);
    check.check(1, false);  // nothing pending: no warning, the clock starts again
    clock->advance(50000);
    // Counted from the restart at 50000 this is 50000 ms without progress, which is logged but
    // tolerated. Had the clock not started again, it would be 100000 and over the limit of 60000.
    check.check(1, true);
    clock->advance(20000);
    // The call before did not restart the clock: 50000 + 20000 = 70000, which exceeds 60000. The
    // duration is logged before the exception leaves.
    EXPECT_EQ(what_of([&] { check.check(1, true); }), "Unstable connection: unable to transmit data.");
    const std::string log = capture.bodies();
    EXPECT_NE(
        log.find("No packets were delivered during previous transmission attempt (duration: [50000] ms, "
                 "timeout value: [60000])."),
        std::string::npos);
    EXPECT_NE(
        log.find("No packets were delivered during previous transmission attempt (duration: [70000] ms, "
                 "timeout value: [60000])."),
        std::string::npos);
}

TEST_F(StageTest, ReceiverFinishesOnceItHasSeenThePeersStopAndTheConfirmationOfItsOwn) {
    // The peer's stop request and its confirmation of ours can arrive in either order, and the
    // receiver must not finish on the first of them alone.
    const struct {
        const char* name;
        bool confirmation_first;
    } cases[] = {{"stop request first", false}, {"confirmation first", true}};
    for (const auto& c : cases) {
        test_support::log_capture_t capture;
        // The first case leaves its port completed, so the second needs a new one and new queues
        // on it. The confirmation sender is remade too, because it was built on the old send
        // queue.
        port_ = boost::make_shared<channel_port_t>();
        receive_ = boost::make_shared<data_queue_t>(port_, 3, true, false);
        send_ = boost::make_shared<data_send_queue_t>(port_, 3);
        confirmations_ = boost::make_shared<confirmation_sender_t>(allocator_, send_, clock_);
        // The peer's stop request takes the serial after that of its data packet, 1.
        const std::string stop = wire(kStopRequest, 2);
        const std::string confirmation = wire(kStopConfirmation, 1);
        auto device = boost::make_shared<test_support::recording_dev_t>(
            wire(kDataPacket, 1, "abcd") +
            (c.confirmation_first ? confirmation + stop : stop + confirmation));
        build(device);
        start_receiver();
        // No sender runs in this test: the receiver itself completes the port once it has seen
        // both packets.
        receiver_->wait_for_completion(10000);
        EXPECT_TRUE(port_->is_completed()) << c.name;
        EXPECT_FALSE(port_->has_error()) << c.name;
        // The port is completed already, yet a packet queued before that is still handed out.
        EXPECT_EQ(std::string(payload(receive_->pop()), 4), "abcd") << c.name;
        // This side's own stop request was posted when the peer's arrived.
        packet_ref_t out;
        // One false pop is tolerated, the second has to succeed. The check for an empty packet
        // below is needed because a pop on a completed port can also give true with nothing in it.
        ASSERT_TRUE(send_->pop(out, 1000) || send_->pop(out, 1000)) << c.name;
        ASSERT_FALSE(out.empty()) << c.name;
        EXPECT_EQ(packet_type(out), kStopRequest) << c.name;
        const std::string log = capture.text();
        EXPECT_NE(log.find("Reconnectable protocol stop request was received on r."), std::string::npos)
            << c.name;
        EXPECT_NE(log.find("Reconnectable protocol stop request confirmation was received on r."),
                  std::string::npos)
            << c.name;
        EXPECT_NE(log.find("Receiver: finishing on r."), std::string::npos) << c.name;
    }
}

TEST_F(StageTest, AFailedWriteAfterTheStopExchangeEndsTheSenderWithoutAReconnect) {
    test_support::log_capture_t capture;
    // The peer confirmed this side's stop request and sent its own, then dropped the connection:
    // the answers this side still has to write go nowhere.
    auto device =
        boost::make_shared<test_support::recording_dev_t>(wire(kStopConfirmation, 1) + wire(kStopRequest, 1));
    // The very first write fails, so none of the answers gets through.
    device->fail_writes_after(0);
    // A working connection is on offer, so the zero reconnects checked below mean that the sender
    // did not ask for one, not that none was there.
    reconnector_->add_device(
        boost::make_shared<test_support::recording_dev_t>(test_support::handshake_answer(0)));
    build(device);
    start_receiver();
    // The port has to be completed before the sender starts: that is what makes its failed write
    // an end rather than a reason to reconnect.
    receiver_->wait_for_completion(10000);
    ASSERT_TRUE(port_->is_completed());
    start_sender();
    sender_->wait_for_completion(10000);
    // The failed write shows up in the log but must not turn a finished channel into a failed one.
    EXPECT_FALSE(port_->has_error()) << port_->get_error_description();
    EXPECT_EQ(reconnector_->reconnects(), 0);
    EXPECT_FALSE(engine_->state()->is_reconnecting());
    const std::string log = capture.text();
    EXPECT_NE(log.find("Sender stage had run into an error."), std::string::npos) << log;
    EXPECT_NE(log.find("Sender stage is finishing."), std::string::npos) << log;
}

TEST_F(StageTest, ReceiverWaitsForTheReconnectWhenTheConnectionEndsBetweenPackets) {
    test_support::log_capture_t capture;
    auto device = boost::make_shared<test_support::recording_dev_t>(wire(kDataPacket, 1, "abcd"));
    // The input ends right after a whole packet, so no packet is cut in half and the end itself is
    // what the receiver reports.
    device->end_input();
    // The peer's answer in the handshake: it cannot go on.
    reconnector_->add_device(boost::make_shared<test_support::recording_dev_t>(
        test_support::le_bytes(0, 8) + test_support::le_bytes(0xFFFFFFFF, 4)));
    build(device);
    start_receiver();
    // The receiver's report opened an episode and broke the channel; the sender's part runs here.
    ASSERT_TRUE(device->wait_closed());
    // The packet arrived before the break, and reads go on while the queue is broken.
    EXPECT_EQ(std::string(payload(receive_->pop()), 4), "abcd");
    // The peer's refusal is not thrown at this caller, who gets 0. It ends the waiting receiver
    // instead, whose trace line is then found in the port's error.
    EXPECT_EQ(engine_->reconnect(), 0);
    receiver_->wait_for_completion(10000);
    const std::string log = capture.text();
    EXPECT_NE(log.find("Receiver stage had run into an error. Waiting till connection will be recovered..."),
              std::string::npos);
    EXPECT_NE(log.find("IO device was unexpectedly shut down by remote side."), std::string::npos) << log;
    EXPECT_NE(port_->get_error_description().find("--tr:Reconnectable receiver has failed."),
              std::string::npos)
        << port_->get_error_description();
}

}  // namespace
