/*
 * Sends queued packets over the current connection and keeps each one in the history before
 * writing it, so that a later cycle can send it again. A cycle runs until the send queue ends or
 * an error occurs; the error is reported to the engine inside the cycle, and the loop around it
 * then asks for a reconnect and starts a new cycle. Each cycle first takes back what the history
 * holds and checks that confirmations are still advancing.
 */
#include "network/reconnect/sender_stage.h"

#include <utility>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "network/reconnect/alg_section.h"
#include "network/reconnect/packet_type.h"
#include "network/reconnect/stage_run.h"

namespace alglib {
namespace reconnect {

namespace {
// Limits how long an idle sender goes without collecting confirmations.
constexpr int kPopTimeoutMs = 1000;
}  // namespace

// The clock parameter has been moved from when progress_time_ is set, so clock_ must be declared
// before progress_time_ in the class.
unstable_connection_check_t::unstable_connection_check_t(uint32_t timeout_ms,
                                                         boost::shared_ptr<channel_clock_t> clock)
    : clock_(std::move(clock)), progress_time_(clock_->tick_count()), timeout_ms_(timeout_ms) {}

// Called once per cycle. With a timeout of 60000 and progress at 10000, an unchanged serial at
// 40000 gives 30000 and a warning; at 70000 it gives 60000 and throws.
void unstable_connection_check_t::check(uint64_t confirmed, bool pending) {
    const uint32_t now = clock_->tick_count();
    if (progress_serial_ < confirmed) {
        progress_serial_ = confirmed;
        progress_time_ = now;
        return;
    }
    if (pending && confirmed != 0) {
        // Unsigned subtraction stays right when the tick count wraps: from 4294967000 to 100 is
        // 396 ms.
        const uint32_t duration = now - progress_time_;
        alg_section().warning(
            "No packets were delivered during previous transmission attempt (duration: [%1] ms, timeout "
            "value: "
            "[%2]).",
            duration, timeout_ms_);
        if (duration >= timeout_ms_) {
            throw exc::runtime_exc_t("Unstable connection: unable to transmit data.");
        }
        // Leaves progress_time_ alone, so the stalled time adds up over several reconnects.
        return;
    }
    // With nothing pending, or before the first confirmation, the timer restarts, so idle time
    // does not count as a stall.
    progress_time_ = now;
}

// The overall time-out is read once here, so a later change of the option does not reach this
// check, unlike the engine's decisions.
sender_stage_t::sender_stage_t(boost::shared_ptr<data_send_queue_t> send_queue,
                               boost::shared_ptr<io_dev_holder_t> holder,
                               boost::shared_ptr<reconnect_engine_t> engine,
                               boost::shared_ptr<traffic_history_t> history,
                               boost::shared_ptr<confirmation_sender_t> confirmation_sender, std::string name,
                               const boost::shared_ptr<io::CNetworkReconnectOptions>& options,
                               boost::shared_ptr<channel_clock_t> clock)
    : send_queue_(std::move(send_queue)),
      holder_(std::move(holder)),
      engine_(std::move(engine)),
      history_(std::move(history)),
      confirmation_sender_(std::move(confirmation_sender)),
      name_(std::move(name)),
      unstable_(range_cast<uint32_t>(options->GetOverallTimeoutMs()), std::move(clock)) {}

std::string sender_stage_t::get_name() {
    return format_positional("reconn. sender %1", name_);
}

void sender_stage_t::process() {
    run_attached_stage(*holder_, "Reconnectable sender has failed.", [this] { send_loop(); });
}

void sender_stage_t::send_loop() {
    for (;;) {
        try {
            send_cycle();
            return;
        } catch (const std::exception& e) {
            alg_section().warning_with_exception(
                "Sender stage had run into an error. Trying to recover the connection...", e);
            if (engine_->has_stream_ended()) {
                // The stop exchange is over on this side; what is left unsent are confirmations
                // the peer may no longer need.
                alg_section().message("Sender stage is finishing.");
                return;
            }
            // The cycle's shared lock on the holder was released by unwinding, so the reconnect
            // runs without it.
            require_reconnected(engine_->reconnect(), e);
        }
    }
}

void sender_stage_t::send_cycle() {
    io_dev_holder_lock_t::shared_guard_t inside(*holder_->get_lock());
    try {
        // Has to be read before the next line moves the packets out of the history.
        const bool pending = !history_->is_empty();
        history_->move_all_to(resend_);
        alg_section().message("Sender stage: running send cycle. Resend list: [%1].", resend_.size());
        unstable_.check(history_->last_confirmed(), pending);
        for (;;) {
            packet_ref_t packet;
            bool taken = true;
            // Packets to resend go before new ones and keep their serial; only a packet fresh from
            // the queue gets the next number.
            if (!resend_.empty()) {
                packet = std::move(resend_.front());
                resend_.pop_front();
            } else {
                taken = send_queue_->pop(packet, kPopTimeoutMs);
                if (taken && packet) {
                    set_packet_serial(packet, next_serial_++);
                }
            }
            // Runs after a timed-out pop too, so confirmations go out while the application writes
            // nothing.
            confirmation_sender_->collect_confirmations(resend_);
            if (!taken) {
                continue;
            }
            if (packet) {
                const int type = packet_type(packet);
                // A stop request that is resent passes here again, so the queue may be closed more
                // than once.
                if (type == kStopRequest) {
                    send_queue_->close();
                }
                // Added before the write because the packet has already left its queue or list. If
                // serial 7 fails halfway, the next cycle finds it in the history and sends it
                // again as 7.
                history_->add(packet);
                const uint64_t length = packet_length(payload_size(packet));
                const uint64_t written = write_packet(*holder_, packet);
                if (written != length) {
                    throw exc::runtime_exc_t(
                        "Failed to write value to the binary stream: written less bytes (%1) than expected "
                        "(%2).",
                        written, length);
                }
                if (type == kStopRequest) {
                    alg_section().message("Reconnectable stop request was sent on %1.", name_);
                } else if (type == kStopConfirmation) {
                    alg_section().message("Reconnectable stop confirmation was sent on %1.", name_);
                }
                continue;
            }
            // An empty packet from a successful pop marks the end of the queue. The list is tested
            // after the confirmations were collected, so whatever they left in it is still sent.
            if (resend_.empty()) {
                break;
            }
        }
        alg_section().message("Sender stage is finishing.");
    } catch (const std::exception& e) {
        // Reported before the rethrow, so the episode is already open when send_loop calls
        // reconnect.
        engine_->handle_error(e);
        exc::rethrow_with_trace("Sender stage cycle finished with error", e);
    }
}

}  // namespace reconnect
}  // namespace alglib
