// alglib::reconnect::data_send_queue_t: the bounded queue between the application's writes (the
// packet writer pushes) and the sender stage (it pops), with one extra place for this side's stop
// request, which comes out only when no data is queued, so everything written before it goes
// first:
//
//   auto queue = boost::make_shared<data_send_queue_t>(port, 3);
//   queue->push(packet);                 // waits in 10 s steps while 3 are queued
//   packet_ref_t next;
//   if (queue->pop(next, 1000) && next) send(next);
//
// A break (breakable_obj_t) makes pops raise the breaking error with the trace line "Data send
// queue is broken." until repair, while pushes go on until the queue is full. The channel port
// ends every wait: a completed port makes pops return an empty packet and pushes return false,
// an error in it is rethrown.
//
// Thread-safety: every operation takes the queue's mutex; state changes wake all waiters. Lock
// order: a queue's mutex before the packet pool's; the confirmation sender's mutex before this
// one (interrupt_pop).
#pragma once

#include <cstdint>
#include <deque>

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/errors/exc_base.h"
#include "network/reconnect/breakable_obj.h"
#include "network/reconnect/channel_port.h"
#include "network/reconnect/data_packet.h"

namespace alglib {
namespace reconnect {

class data_send_queue_t : public breakable_obj_t {
public:
    data_send_queue_t(boost::shared_ptr<channel_port_t> port, uint64_t capacity);

    void break_with(const std::exception& error) override;
    void repair() override;

    // Appends a copy of `packet` (waiting while full): true when queued; false when the queue is
    // closed or the channel port is completed. A port error is rethrown.
    bool push(const packet_ref_t& packet);
    // false once when an interruption is pending (clearing it), on time-out, or when interrupted
    // while waiting. true with the first queued packet, or with the pending stop request when no
    // data is queued (the queue is then closed), or with an empty `out` when the port is
    // completed and nothing is queued. A broken queue raises the breaking error; a port error is
    // rethrown; woken with nothing to hand out: exc::runtime_exc_t "Queue is empty.".
    bool pop(packet_ref_t& out, int timeout_ms);
    // Keeps a copy of the stop request; a second one while the first is pending raises
    // exc::runtime_exc_t "Another stop request packet is pending.".
    void post_stop_packet(const packet_ref_t& packet);
    // The next or current pop returns false once.
    void interrupt_pop();
    // Drops the queued packets and refuses later pushes; a pending stop request stays.
    void close();

    bool is_broken(bool flag);
    // Raises a copy of the kept error with the trace line "Data send queue is broken." when it is
    // present and `flag` is set.
    void check_broken(bool flag);
    // Rethrows a port error, then waits `duration_us` on the condition; false when the time ran out.
    bool wait_for(boost::unique_lock<boost::mutex>& lock, uint64_t duration_us);
    bool wait_for(boost::unique_lock<boost::mutex>& lock);

    // The number of queued data packets.
    uint64_t size();

private:
    const boost::shared_ptr<boost::mutex> mutex_;
    const boost::shared_ptr<boost::condition_variable> condition_;
    const boost::shared_ptr<channel_port_t> port_;
    const uint64_t capacity_;
    std::deque<packet_ref_t> packets_;
    packet_ref_t stop_packet_;
    boost::shared_ptr<exc::exc_base_t> error_;
    const bool push_fails_when_broken_ = false;
    const bool pop_fails_when_broken_ = true;
    bool closed_ = false;
    bool pop_interrupted_ = false;
};

}  // namespace reconnect
}  // namespace alglib
