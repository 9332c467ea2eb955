// alglib::reconnect::confirmation_processor_t: the receiving side's serial checks and dispatch.
// Each direction numbers its data packets and its stop request from 1; a packet with the next
// expected serial is new, a smaller one a duplicate (resent after a reconnect) and dropped, a
// larger one a gap and a protocol error.
//
//   if (processor.accept(packet)) receive_queue->push(packet);
//   processor.process(packet);   // confirms data and stop requests, applies confirmations
//
// Used by the receiver stage's thread only; no lock. The expected serial is never reset, so the
// two sides resume where they stopped.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "network/reconnect/confirmation_sender.h"
#include "network/reconnect/data_packet.h"
#include "network/reconnect/traffic_history.h"

namespace alglib {
namespace reconnect {

class confirmation_processor_t {
public:
    confirmation_processor_t(boost::shared_ptr<packet_mem_allocator_t> allocator,
                             boost::shared_ptr<traffic_history_t> history,
                             boost::shared_ptr<confirmation_sender_t> confirmation_sender);

    // true for the next data packet, whose payload goes to the reader; false for duplicates and
    // every other type. A serial above the expected one raises exc::runtime_exc_t "Unexpected
    // packet serial number [%1]. Expected number: [%2].".
    bool accept(const packet_ref_t& packet);
    // Advances the expected serial for a new data packet or stop request and posts its answer
    // (also for a duplicate); lets the history drop what a data confirmation covers; nothing for
    // a stop confirmation. Another type raises exc::runtime_exc_t "Unexpected packet type: [%1].".
    void process(const packet_ref_t& packet);

    uint64_t expected_serial() const { return expected_serial_; }

private:
    const boost::shared_ptr<packet_mem_allocator_t> allocator_;
    const boost::shared_ptr<traffic_history_t> history_;
    const boost::shared_ptr<confirmation_sender_t> confirmation_sender_;
    uint64_t expected_serial_ = 1;
};

}  // namespace reconnect
}  // namespace alglib
