// alglib::reconnect::receiver_stage_t: the receiving half of a reconnectable channel, run on its
// own thread "reconn. receiver <name>". Each receive cycle holds the device holder shared and
// reads packet after packet from the current connection: accepted data goes to the receive queue,
// the confirmation processor confirms and applies, stop requests and stop confirmations are
// noted. A failed cycle is reported to the engine, and the stage waits for the reconnect's
// outcome before the next cycle; it ends once it has seen both the peer's stop request and the
// confirmation of its own (then it tells the engine the stream has ended and completes the
// channel), or when the channel cannot recover.
//
//   auto stage = boost::make_shared<receiver_stage_t>(queue, holder, engine, allocator, processor,
//                                                     trigger, name);
//   synch::proc_thread_t thread(port, stage);
//
// The stop flags are never cleared: what was seen before a reconnect still counts after it.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/proc_thread.h"
#include "network/reconnect/confirmation_processor.h"
#include "network/reconnect/data_packet.h"
#include "network/reconnect/data_queue.h"
#include "network/reconnect/io_dev_holder.h"
#include "network/reconnect/protocol_stop_trigger.h"
#include "network/reconnect/reconnect_engine.h"

namespace alglib {
namespace reconnect {

// Whether the packet is a stop request / a stop confirmation.
bool is_stop_request(const packet_ref_t& packet);
bool is_stop_confirmation(const packet_ref_t& packet);

class receiver_stage_t : public synch::async_processing_stage_t {
public:
    receiver_stage_t(boost::shared_ptr<data_queue_t> receive_queue, boost::shared_ptr<io_dev_holder_t> holder,
                     boost::shared_ptr<reconnect_engine_t> engine,
                     boost::shared_ptr<packet_mem_allocator_t> allocator,
                     boost::shared_ptr<confirmation_processor_t> processor,
                     boost::shared_ptr<protocol_stop_trigger_t> stop_trigger, std::string name);

    // Attaches to the holder, runs cycles until one ends normally, detaches (the last stage
    // empties the holder); a failure gets the trace line "Reconnectable receiver has failed.".
    void process() override;
    // "reconn. receiver <name>".
    std::string get_name() override;

private:
    void run_with_recovery();
    void run_cycle();

    const boost::shared_ptr<data_queue_t> receive_queue_;
    const boost::shared_ptr<io_dev_holder_t> holder_;
    const std::string name_;
    const boost::shared_ptr<reconnect_engine_t> engine_;
    const boost::shared_ptr<packet_mem_allocator_t> allocator_;
    const boost::shared_ptr<protocol_stop_trigger_t> stop_trigger_;
    const boost::shared_ptr<confirmation_processor_t> processor_;
    bool stop_request_received_ = false;
    bool stop_confirmation_received_ = false;
};

}  // namespace reconnect
}  // namespace alglib
