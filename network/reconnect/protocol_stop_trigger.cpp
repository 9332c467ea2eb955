/*
 * Starts this side's half of the stop exchange by queueing a stop request, and marks the channel
 * port completed when told that the exchange is over. The two halves are independent: completing
 * does not check that a request was posted.
 */
#include "network/reconnect/protocol_stop_trigger.h"

#include <utility>

#include <boost/thread/locks.hpp>

#include "CommonLib/errors/rethrow.h"
#include "network/reconnect/packet_type.h"

namespace alglib {
namespace reconnect {

protocol_stop_trigger_t::protocol_stop_trigger_t(boost::shared_ptr<data_send_queue_t> send_queue,
                                                 boost::shared_ptr<packet_mem_allocator_t> allocator,
                                                 boost::shared_ptr<channel_port_t> port)
    : send_queue_(std::move(send_queue)), allocator_(std::move(allocator)), port_(std::move(port)) {}

void protocol_stop_trigger_t::stop() {
    try {
        // Held through the post, so a second caller waits and then sees whether the first one
        // succeeded.
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (stop_posted_) {
            return;
        }
        post_stop_request();
        // Set only after the post returned. If it throws, the flag stays false and a later stop
        // tries again.
        stop_posted_ = true;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to stop reconnectable channel protocol.", e);
    }
}

// Does not look at stop_posted_, so a direct call queues a further request; stop is the guarded
// way in. A failure reached through stop carries both trace lines.
void protocol_stop_trigger_t::post_stop_request() {
    try {
        packet_ref_t packet = allocator_->allocate(0);
        set_packet_type(packet, kStopRequest);
        set_payload_size(packet, 0);
        send_queue_->post_stop_packet(packet);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to post protocol stop request.", e);
    }
}

void protocol_stop_trigger_t::complete_channel() {
    port_->set_completed();
}

}  // namespace reconnect
}  // namespace alglib
