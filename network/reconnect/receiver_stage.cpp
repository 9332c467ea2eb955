/*
 * Reads packets from the current connection and hands each to the receive queue, the confirmation
 * processor and the stop logic as its type requires. An inner cycle works on one connection and an
 * outer loop starts it again after each successful reconnect. The stop flags live in the object
 * rather than in the cycle, so a stop request seen on one connection and its counterpart seen on
 * the next still end the stage together.
 */
#include "network/reconnect/receiver_stage.h"

#include <utility>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "network/reconnect/alg_section.h"
#include "network/reconnect/packet_type.h"
#include "network/reconnect/stage_run.h"

namespace alglib {
namespace reconnect {

bool is_stop_request(const packet_ref_t& packet) {
    return packet_type(packet) == kStopRequest;
}

bool is_stop_confirmation(const packet_ref_t& packet) {
    return packet_type(packet) == kStopConfirmation;
}

receiver_stage_t::receiver_stage_t(boost::shared_ptr<data_queue_t> receive_queue,
                                   boost::shared_ptr<io_dev_holder_t> holder,
                                   boost::shared_ptr<reconnect_engine_t> engine,
                                   boost::shared_ptr<packet_mem_allocator_t> allocator,
                                   boost::shared_ptr<confirmation_processor_t> processor,
                                   boost::shared_ptr<protocol_stop_trigger_t> stop_trigger, std::string name)
    : receive_queue_(std::move(receive_queue)),
      holder_(std::move(holder)),
      name_(std::move(name)),
      engine_(std::move(engine)),
      allocator_(std::move(allocator)),
      stop_trigger_(std::move(stop_trigger)),
      processor_(std::move(processor)) {}

std::string receiver_stage_t::get_name() {
    return format_positional("reconn. receiver %1", name_);
}

void receiver_stage_t::process() {
    run_attached_stage(*holder_, "Reconnectable receiver has failed.", [this] { run_with_recovery(); });
}

void receiver_stage_t::run_with_recovery() {
    for (;;) {
        try {
            run_cycle();
            return;
        } catch (const std::exception& e) {
            alg_section().warning_with_exception(
                "Receiver stage had run into an error. Waiting till connection will be recovered...", e);
            // By now run_cycle has released its shared lock. Waiting while still holding it would
            // deadlock, since the reconnect loop needs the same lock exclusively. The wait yields
            // 2 for a restored connection, 1 for a forced close and 0 for any other failure.
            require_reconnected(engine_->wait_reconnected(), e);
        }
    }
}

void receiver_stage_t::run_cycle() {
    // Keeps the reconnect loop from replacing the device while this cycle reads from it.
    io_dev_holder_lock_t::shared_guard_t inside(*holder_->get_lock());
    try {
        alg_section().message("Receiver stage: running recv cycle.");
        for (;;) {
            packet_ref_t packet = read_packet(*holder_, *allocator_);
            if (!packet) {
                // A missing packet means the stream ended before the stop exchange was complete,
                // so it takes the same recovery path as a read error.
                throw exc::runtime_exc_t("IO device was unexpectedly shut down by remote side.");
            }
            if (processor_->accept(packet)) {
                receive_queue_->push(packet);
            }
            // Runs for every packet, including those accept turned down, and after the push, so
            // data is in the receive queue before the processor deals with its confirmation.
            processor_->process(packet);
            if (is_stop_request(packet)) {
                alg_section().message("Reconnectable protocol stop request was received on %1.", name_);
                // Answers the peer's stop with this side's own request; does nothing if close has
                // already posted one.
                stop_trigger_->stop();
                stop_request_received_ = true;
            }
            if (is_stop_confirmation(packet)) {
                alg_section().message("Reconnectable protocol stop request confirmation was received on %1.",
                                      name_);
                stop_confirmation_received_ = true;
            }
            // The two may arrive in either order, and packets that come between them are handled
            // as usual.
            if (stop_request_received_ && stop_confirmation_received_) {
                break;
            }
        }
        alg_section().message("Receiver: finishing on %1.", name_);
        // Comes before completion: from here on handle_error returns at once, so a peer that hangs
        // up after its own stop triggers no reconnect.
        engine_->set_stream_ended();
        stop_trigger_->complete_channel();
    } catch (const std::exception& e) {
        // Must precede the wait in run_with_recovery. Unless a reconnect is already pending, it
        // opens a new outcome port; without that the wait could find the completed port of an
        // earlier reconnect and return immediately.
        engine_->handle_error(e);
        exc::rethrow_with_trace("Receiver stage cycle finished with error", e);
    }
}

}  // namespace reconnect
}  // namespace alglib
