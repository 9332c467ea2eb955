// alglib::reconnect::data_queue_t: the receive queue between the receiver stage (it pushes the
// data packets it accepted) and the application's reads (the packet reader pops). The channel
// builds it with break_stops_push set and break_stops_pop clear: a break interrupts a receiver
// that waits on a full queue, while a reader keeps waiting for data across the reconnect.
//
//   auto queue = boost::make_shared<data_queue_t>(port, 3, true, false);
//   queue->push(packet);                 // waits in 10 s steps while full
//   packet_ref_t next = queue->pop();    // empty once the channel has ended and nothing is left
//
// Thread-safety: every operation takes the queue's mutex; state changes wake all waiters.
#pragma once

#include <cstdint>
#include <deque>

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/errors/exc_base.h"
#include "network/reconnect/breakable_obj.h"
#include "network/reconnect/channel_port.h"
#include "network/reconnect/data_packet.h"

namespace alglib {
namespace reconnect {

class data_queue_t : public breakable_obj_t {
public:
    data_queue_t(boost::shared_ptr<channel_port_t> port, uint64_t capacity, bool break_stops_push,
                 bool break_stops_pop);

    void break_with(const std::exception& error) override;
    void repair() override;

    // Appends the packet (waiting while full): true when queued, false when the queue is closed or
    // the channel port is completed while the queue is full. A port error is rethrown; with
    // break_stops_push a kept break error is raised with the trace line "Reconnectable send queue
    // is broken.".
    bool push(const packet_ref_t& packet);
    // The first queued packet (waiting while none); empty once the port is completed and nothing
    // is queued. A port error is rethrown, and with break_stops_pop a kept break error; woken with
    // nothing to hand out: exc::runtime_exc_t "Queue is empty.".
    packet_ref_t pop();
    // Drops the queued packets and refuses later pushes.
    void close();

    uint64_t size();

private:
    void raise_broken();

    const boost::shared_ptr<boost::mutex> mutex_;
    const boost::shared_ptr<boost::condition_variable> condition_;
    const boost::shared_ptr<channel_port_t> port_;
    const uint64_t capacity_;
    std::deque<packet_ref_t> packets_;
    boost::shared_ptr<exc::exc_base_t> error_;
    const bool break_stops_push_;
    const bool break_stops_pop_;
    bool closed_ = false;
};

}  // namespace reconnect
}  // namespace alglib
