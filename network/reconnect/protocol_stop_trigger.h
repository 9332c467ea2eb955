// alglib::reconnect::protocol_stop_trigger_t: posts this side's stop request once per channel
// (from close, or from the receiver when the peer's stop request arrives, whichever comes first)
// and completes the channel when the stop exchange has finished:
//
//   trigger->stop();              // posts one stop request; later calls do nothing
//   trigger->complete_channel();  // the receiver, having seen the peer's stop and its confirmation
//
// Thread-safety: stop takes the trigger's mutex, so two threads calling it post one request.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "network/reconnect/channel_port.h"
#include "network/reconnect/data_packet.h"
#include "network/reconnect/data_send_queue.h"

namespace alglib {
namespace reconnect {

class protocol_stop_trigger_t {
public:
    protocol_stop_trigger_t(boost::shared_ptr<data_send_queue_t> send_queue,
                            boost::shared_ptr<packet_mem_allocator_t> allocator,
                            boost::shared_ptr<channel_port_t> port);

    // Posts the stop request the first time; errors get the trace line "Unable to stop
    // reconnectable channel protocol." and leave the request not posted.
    void stop();
    // A stop request packet (type 2, no payload) into the send queue; errors get the trace line
    // "Failed to post protocol stop request.".
    void post_stop_request();
    // Sets the channel port completed.
    void complete_channel();

private:
    boost::mutex mutex_;
    bool stop_posted_ = false;
    const boost::shared_ptr<data_send_queue_t> send_queue_;
    const boost::shared_ptr<packet_mem_allocator_t> allocator_;
    const boost::shared_ptr<channel_port_t> port_;
};

}  // namespace reconnect
}  // namespace alglib
