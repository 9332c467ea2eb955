/*
 * Checks the two packet queues, the device holder with its lock, and the breaker that ties them
 * together, with no channel running around them. Queues and holder are built on a channel port;
 * completing it or setting an error text on it is how the end of a channel reaches the queues.
 * Packets carry a mark in the serial field, so order and loss are read off the serials. To prove
 * that a call blocks, a worker thread publishes its thread id through a promise, the test waits
 * until that thread sits in a futex, and then takes the step that should free it.
 */
#include <future>
#include <string>
#include <thread>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/runtime_exc.h"
#include "network/reconnect/data_queue.h"
#include "network/reconnect/data_send_queue.h"
#include "network/reconnect/io_dev_holder.h"
#include "network/reconnect/packet_type.h"
#include "network/reconnect/protocol_breaker.h"
#include "network/reconnect/tests/channel_test_support.h"
#include "tests/support/blocked_thread.h"
#include "tests/support/what_of.h"

namespace {

using namespace alglib::reconnect;
using test_support::what_of;

// gtest builds a new fixture object for each test, so a port completed in one test does not affect
// the next. Members are initialised in declaration order: port_ has to stay above send_, which
// takes it in its constructor.
class QueueTest : public ::testing::Test {
protected:
    // A data packet whose serial field tells the packets apart.
    packet_ref_t packet(uint64_t mark, int type = alglib::reconnect::kDataPacket) {
        // No payload is needed, as these tests compare serials; the size field is still set to 0
        // so that the header agrees with the empty body.
        packet_ref_t p = allocator_->allocate(0);
        set_packet_type(p, type);
        set_payload_size(p, 0);
        set_packet_serial(p, mark);
        return p;
    }
    static uint64_t mark_of(const packet_ref_t& p) { return packet_serial(p); }

    boost::shared_ptr<channel_port_t> port_ = boost::make_shared<channel_port_t>();
    boost::shared_ptr<alglib::reconnect::packet_mem_allocator_t> allocator_ =
        alglib::reconnect::create_packet_mem_allocator("");
    // The capacity is 3. A test that queues three packets and pushes a fourth from its own thread,
    // with no pop elsewhere, would hang.
    data_send_queue_t send_{port_, 3};
};

TEST_F(QueueTest, SendQueueHandsOutDataBeforeThePendingStopRequestAndThenRefusesPushes) {
    ASSERT_TRUE(send_.push(packet(1)));
    ASSERT_TRUE(send_.push(packet(2)));
    // With 1 and 2 already queued the stop request has to wait its turn: the pops below give 1, 2,
    // then 9. Until it is popped a second one is refused with an exception, not queued behind it.
    send_.post_stop_packet(packet(9, alglib::reconnect::kStopRequest));
    EXPECT_EQ(what_of([&] { send_.post_stop_packet(packet(10, alglib::reconnect::kStopRequest)); }),
              "Another stop request packet is pending.");

    packet_ref_t out;
    ASSERT_TRUE(send_.pop(out, 1000));
    EXPECT_EQ(mark_of(out), 1u);
    ASSERT_TRUE(send_.pop(out, 1000));
    EXPECT_EQ(mark_of(out), 2u);
    ASSERT_TRUE(send_.pop(out, 1000));
    EXPECT_EQ(mark_of(out), 9u);
    // Nothing written after the stop request was taken can be sent any more: refused, not dropped.
    EXPECT_FALSE(send_.push(packet(3)));
    EXPECT_FALSE(send_.pop(out, 10));
}

TEST_F(QueueTest, BrokenSendQueueFailsPopsWithTheBreakingErrorWhilePushesGoOn) {
    ASSERT_TRUE(send_.push(packet(1)));
    exc::runtime_exc_t reset("Connection reset by peer.");
    // The error thrown by pop() must still carry this event next to the added trace line, so that
    // a caller can classify the failure without reading its text.
    reset.add_event(exc::connection_failure);
    send_.break_with(reset);

    packet_ref_t out;
    try {
        send_.pop(out, 1000);
        FAIL() << "pop returned";
    } catch (const exc::runtime_exc_t& e) {
        EXPECT_STREQ(e.what(), "Connection reset by peer.\n--tr:Data send queue is broken.");
        EXPECT_TRUE(exc::has_trace_event(exc::connection_failure, e));
    }
    // Packet 1 was not taken by the failed pop, so these two fill the queue to its capacity of 3.
    EXPECT_TRUE(send_.push(packet(2)));
    EXPECT_TRUE(send_.push(packet(3)));

    // Repairing clears the error and leaves the contents alone: packet 1, queued before the break,
    // still comes out ahead of 2 and 3.
    send_.repair();
    for (uint64_t mark = 1; mark <= 3; ++mark) {
        ASSERT_TRUE(send_.pop(out, 1000));
        EXPECT_EQ(mark_of(out), mark);
    }
}

TEST_F(QueueTest, FullSendQueueHoldsTheFourthPushUntilAPop) {
    for (uint64_t mark = 1; mark <= 3; ++mark) {
        ASSERT_TRUE(send_.push(packet(mark)));
    }
    std::promise<pid_t> tid;
    auto pushed = std::async(std::launch::async, [&] {
        tid.set_value(test_support::current_tid());
        return send_.push(packet(4));
    });
    // Popping before the push is seen waiting could let it through without ever blocking, and the
    // test would prove nothing.
    ASSERT_TRUE(test_support::wait_until_in_futex(tid.get_future().get()));
    EXPECT_EQ(send_.size(), 3u);
    packet_ref_t out;
    ASSERT_TRUE(send_.pop(out, 1000));
    EXPECT_TRUE(pushed.get());
    // One out and one in: 3 - 1 + 1 = 3. The result of the push has to be collected first, or the
    // size could still be 2.
    EXPECT_EQ(send_.size(), 3u);
}

TEST_F(QueueTest, InterruptEndsAWaitingPopOnce) {
    std::promise<pid_t> tid;
    auto popped = std::async(std::launch::async, [&] {
        tid.set_value(test_support::current_tid());
        packet_ref_t out;
        // A time-out this long cannot be what ends it.
        return send_.pop(out, 600000);
    });
    ASSERT_TRUE(test_support::wait_until_in_futex(tid.get_future().get()));
    send_.interrupt_pop();
    EXPECT_FALSE(popped.get());

    // The interrupt was used up by the pop that was waiting, so the next one gets its packet as
    // usual.
    ASSERT_TRUE(send_.push(packet(1)));
    packet_ref_t out;
    EXPECT_TRUE(send_.pop(out, 1000));
    EXPECT_EQ(mark_of(out), 1u);
}

TEST_F(QueueTest, CompletedChannelEndsWaitingPopsAndRefusesPushes) {
    std::promise<pid_t> tid;
    auto popped = std::async(std::launch::async, [&] {
        tid.set_value(test_support::current_tid());
        // Starts non-empty so that the check of out.empty() proves pop() cleared it. A completed
        // channel is reported as true with an empty packet, whereas an interrupt gives false.
        packet_ref_t out = packet(7);
        const bool taken = send_.pop(out, 600000);
        return taken && out.empty();
    });
    ASSERT_TRUE(test_support::wait_until_in_futex(tid.get_future().get()));
    port_->set_completed();
    EXPECT_TRUE(popped.get());
    // Not full, but the sender has ended: a write reported as done would never be sent.
    EXPECT_FALSE(send_.push(packet(1)));

    // A port with an error differs from a completed one: pop and push both throw its text. It
    // needs a port of its own, because port_ is completed by now.
    auto failed = boost::make_shared<channel_port_t>();
    data_send_queue_t queue(failed, 3);
    failed->set_error_text("Processing thread has failed.");
    packet_ref_t out;
    EXPECT_EQ(what_of([&] { queue.pop(out, 1000); }), "Processing thread has failed.");
    EXPECT_EQ(what_of([&] { queue.push(packet(1)); }), "Processing thread has failed.");
}

TEST_F(QueueTest, CloseDropsQueuedDataButKeepsThePendingStopRequest) {
    ASSERT_TRUE(send_.push(packet(1)));
    send_.post_stop_packet(packet(9, alglib::reconnect::kStopRequest));
    // The first pop after this gives 9, so packet 1 is gone while the stop request can still go
    // out to the peer.
    send_.close();
    EXPECT_FALSE(send_.push(packet(2)));
    packet_ref_t out;
    ASSERT_TRUE(send_.pop(out, 1000));
    EXPECT_EQ(mark_of(out), 9u);
}

TEST_F(QueueTest, BrokenReceiveQueueRefusesPushesWhileReadsKeepWaitingForData) {
    data_queue_t receive(port_, 3, true, false);
    ASSERT_TRUE(receive.push(packet(1)));
    // The receive queue mirrors the send queue: during a break its pushes throw and its pops go
    // on.
    receive.break_with(exc::runtime_exc_t("Connection reset by peer."));
    EXPECT_EQ(what_of([&] { receive.push(packet(2)); }),
              "Connection reset by peer.\n--tr:Reconnectable send queue is broken.");
    EXPECT_EQ(mark_of(receive.pop()), 1u);

    std::promise<pid_t> tid;
    auto popped = std::async(std::launch::async, [&] {
        tid.set_value(test_support::current_tid());
        return mark_of(receive.pop());
    });
    // The queue is empty and still broken here, yet the pop waits instead of throwing, so the
    // reader does not notice the break. It ends with packet 3 after the repair.
    ASSERT_TRUE(test_support::wait_until_in_futex(tid.get_future().get()));
    receive.repair();
    ASSERT_TRUE(receive.push(packet(3)));
    EXPECT_EQ(popped.get(), 3u);

    // Once the channel is completed, what is queued is still read, then the end.
    ASSERT_TRUE(receive.push(packet(4)));
    port_->set_completed();
    EXPECT_EQ(mark_of(receive.pop()), 4u);
    EXPECT_TRUE(receive.pop().empty());
}

TEST_F(QueueTest, ClosedReceiveQueueDropsItsPacketsAndRefusesPushes) {
    data_queue_t receive(port_, 3, true, false);
    ASSERT_TRUE(receive.push(packet(1)));
    receive.close();
    EXPECT_FALSE(receive.push(packet(2)));
    EXPECT_EQ(receive.size(), 0u);
}

TEST(DeviceHolderLock, ExclusiveWaitsForSharedUsersAndSharedWaitsForExclusive) {
    auto port = boost::make_shared<channel_port_t>();
    io_dev_holder_lock_t lock(port);
    lock.lock_shared();
    std::promise<pid_t> engine_tid;
    auto engine = std::async(std::launch::async, [&] {
        engine_tid.set_value(test_support::current_tid());
        lock.lock_exclusive();
    });
    ASSERT_TRUE(test_support::wait_until_in_futex(engine_tid.get_future().get()));
    lock.unlock_shared();
    // The exclusive hold was taken on the worker thread and is released below from the test
    // thread, so the lock must not tie a hold to the thread that took it, as std::mutex does.
    engine.get();

    std::promise<pid_t> stage_tid;
    auto stage = std::async(std::launch::async, [&] {
        stage_tid.set_value(test_support::current_tid());
        lock.lock_shared();
    });
    ASSERT_TRUE(test_support::wait_until_in_futex(stage_tid.get_future().get()));
    lock.unlock_exclusive();
    stage.get();
    lock.unlock_shared();

    lock.add_stage();
    lock.add_stage();
    // Stages are counted: of two added, removing the first gives false and removing the last gives
    // true.
    EXPECT_FALSE(lock.remove_stage());
    EXPECT_TRUE(lock.remove_stage());
}

TEST(DeviceHolder, ForwardsToTheCurrentDeviceAndFailsOnceItIsEmptied) {
    auto port = boost::make_shared<channel_port_t>();
    auto first = boost::make_shared<test_support::recording_dev_t>("abc");
    io_dev_holder_t holder(first, port);
    char buffer[3];
    EXPECT_EQ(holder.read(buffer, 3), 3u);
    EXPECT_EQ(holder.write("xy", 2), 2u);
    EXPECT_EQ(first->output(), "xy");

    auto second = boost::make_shared<test_support::recording_dev_t>();
    // Swapping does not close the old device. The later close() reaches the current one, and first
    // stays open.
    holder.set_device(second);
    holder.write("z", 1);
    EXPECT_EQ(second->output(), "z");
    holder.close();
    EXPECT_TRUE(second->closed());
    EXPECT_FALSE(first->closed());

    // Null is an accepted state of the holder: reads and writes then throw instead of using the
    // pointer.
    holder.set_device(boost::shared_ptr<io::io_dev_t>());
    EXPECT_EQ(what_of([&] { holder.write("z", 1); }), "IO device was reset.");
    EXPECT_EQ(what_of([&] { holder.read(buffer, 1); }), "IO device was reset.");
}

// A device whose close fails.
class unclosable_dev_t : public test_support::recording_dev_t {
public:
    void close() override { throw exc::runtime_exc_t("Bad file descriptor."); }
};

TEST_F(QueueTest, BreakerClosesTheConnectionBeforeItBreaksTheQueuesAndRepairsThem) {
    auto device = boost::make_shared<test_support::recording_dev_t>();
    auto holder = boost::make_shared<io_dev_holder_t>(device, port_);
    auto receive = boost::make_shared<data_queue_t>(port_, 3, true, false);
    auto send = boost::make_shared<data_send_queue_t>(port_, 3);
    protocol_breaker_t breaker(holder);
    breaker.add_breakable(receive);
    breaker.add_breakable(send);

    // One call closes the held device and gives the same error to both queues. Each adds its own
    // trace line and fails its own side: pops on the send queue, pushes on the receive queue.
    breaker.break_with(exc::runtime_exc_t("Connection reset by peer."));
    EXPECT_TRUE(device->closed());
    packet_ref_t out;
    EXPECT_EQ(what_of([&] { send->pop(out, 1000); }),
              "Connection reset by peer.\n--tr:Data send queue is broken.");
    EXPECT_EQ(what_of([&] { receive->push(packet(1)); }),
              "Connection reset by peer.\n--tr:Reconnectable send queue is broken.");
    breaker.repair();
    EXPECT_TRUE(receive->push(packet(1)));
    // False means that nothing was queued; a queue still broken would have thrown.
    EXPECT_FALSE(send->pop(out, 10));

    // A close that fails breaks nothing.
    holder->set_device(boost::make_shared<unclosable_dev_t>());
    // The error from close() reaches the caller in place of the one passed in. It leaves before
    // the queues are touched, which the quiet pop below shows.
    EXPECT_EQ(what_of([&] { breaker.break_with(exc::runtime_exc_t("Timed out.")); }), "Bad file descriptor.");
    EXPECT_FALSE(send->pop(out, 10));
}

}  // namespace
