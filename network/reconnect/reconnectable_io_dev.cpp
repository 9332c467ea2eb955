/*
 * Assembles a reliable channel from two bounded packet queues, a holder for the current
 * connection, a reconnect engine and two stage threads, then serves the application from the
 * queues. Written bytes pass through the send queue to the sender thread, while the receiver
 * thread fills the queue that read drains. The shared port carries the channel's end or error to
 * whoever waits. An orderly close finishes the receiver before it completes the port and waits for
 * the sender; abort goes straight to the engine.
 */
#include "network/reconnect/reconnectable_io_dev.h"

#include <exception>

#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/streams/close_dev.h"
#include "network/reconnect/alg_section.h"
#include "network/reconnect/channel_exceptions.h"
#include "network/reconnect/confirmation_processor.h"
#include "network/reconnect/confirmation_sender.h"
#include "network/reconnect/data_queue.h"
#include "network/reconnect/data_send_queue.h"
#include "network/reconnect/io_dev_holder.h"
#include "network/reconnect/post_reconnect_handshake.h"
#include "network/reconnect/protocol_breaker.h"
#include "network/reconnect/receiver_stage.h"
#include "network/reconnect/sender_stage.h"
#include "network/reconnect/traffic_history.h"

namespace alglib {
namespace reconnect {

namespace {

// Applies to each queue separately, so a full send queue takes no room from received packets.
constexpr uint64_t kQueueCapacity = 3;
// Given to each stage wait in close separately, so the two waits may add up to 120 s.
constexpr int kStageWaitMs = 60000;

// Closes the initial device quietly unless dismissed.
class device_guard_t {
public:
    explicit device_guard_t(boost::shared_ptr<io::io_dev_t> device) : device_(std::move(device)) {}
    ~device_guard_t() { io::close_dev_quietly(device_); }
    // After this the destructor passes a null pointer, so close_dev_quietly has to accept one.
    void dismiss() { device_.reset(); }

private:
    boost::shared_ptr<io::io_dev_t> device_;
};

}  // namespace

reconnectable_io_dev_t::reconnectable_io_dev_t(boost::shared_ptr<io::io_dev_t> device,
                                               boost::shared_ptr<io::io_dev_reconnector_t> reconnector,
                                               const boost::shared_ptr<io::CNetworkReconnectCtx>& context,
                                               const std::string& name,
                                               boost::shared_ptr<channel_clock_t> clock)
    : port_(boost::make_shared<channel_port_t>()) {
    // Declared before the other locals so that an exception from any later step closes the
    // connection. Unwinding destroys locals before members, so this happens before the thread
    // objects are released.
    device_guard_t guard(device);
    auto holder = boost::make_shared<io_dev_holder_t>(device, port_);
    auto allocator = create_packet_mem_allocator();
    auto receive_queue = boost::make_shared<data_queue_t>(port_, kQueueCapacity, true, false);
    auto send_queue = boost::make_shared<data_send_queue_t>(port_, kQueueCapacity);
    auto history = boost::make_shared<traffic_history_t>();
    auto confirmation_sender = boost::make_shared<confirmation_sender_t>(allocator, send_queue, clock);
    reader_ = boost::make_shared<packet_reader_t>(receive_queue);
    writer_ = boost::make_shared<packet_writer_t>(send_queue, allocator);
    stop_trigger_ = boost::make_shared<protocol_stop_trigger_t>(send_queue, allocator, port_);

    // The engine gets only the breaker, not the queues, so a queue that is not registered here
    // would not be broken with the channel. Registration has to precede the thread start, as a
    // running stage can report an error at once.
    auto breaker = boost::make_shared<protocol_breaker_t>(holder);
    breaker->add_breakable(receive_queue);
    breaker->add_breakable(send_queue);
    auto handshake = boost::make_shared<post_reconnect_handshake_t>(confirmation_sender, history);
    engine_ = boost::make_shared<reconnect_engine_t>(context, holder, breaker, std::move(reconnector),
                                                     handshake, clock);

    auto processor = boost::make_shared<confirmation_processor_t>(allocator, history, confirmation_sender);
    auto receiver = boost::make_shared<receiver_stage_t>(receive_queue, holder, engine_, allocator, processor,
                                                         stop_trigger_, name);
    auto sender = boost::make_shared<sender_stage_t>(send_queue, holder, engine_, history,
                                                     confirmation_sender, name, context->GetOptions(), clock);
    try {
        receiver_thread_ = boost::make_shared<synch::proc_thread_t>(port_, receiver);
        sender_thread_ = boost::make_shared<synch::proc_thread_t>(port_, sender);
    } catch (const std::exception& e) {
        // The destructor does not run for an object whose constructor throws, so close cannot end
        // a receiver that has already started; failing the engine has to do it.
        engine_->fail(e);
        throw;
    }
    guard.dismiss();
}

// Since this runs the full close, destroying the device can block for both stage waits.
reconnectable_io_dev_t::~reconnectable_io_dev_t() {
    try {
        close();
    } catch (const std::exception& e) {
        alg_section().error_with_exception("At ~reconnectable_io_dev.", e);
    } catch (...) {
        std::terminate();
    }
}

uint64_t reconnectable_io_dev_t::read(void* buffer, uint64_t size) {
    // Returns before the reader is asked, so a 0-byte read gives 0 even on a channel that has
    // ended.
    if (size == 0) {
        alg_section().warning("Reconnectable device: requested to read 0 bytes.");
        return 0;
    }
    return reader_->read(buffer, size);
}

uint64_t reconnectable_io_dev_t::write(const void* buffer, uint64_t size) {
    if (size == 0) {
        alg_section().warning("Reconnectable device: requested to write 0 bytes.");
        return 0;
    }
    return writer_->write(buffer, size);
}

void reconnectable_io_dev_t::abort() {
    // The engine puts the cut into the port before it closes anything: that ends the application's
    // waits with the cut's own error, also when the close fails, and tells a later close that
    // there is no stop exchange to run.
    try {
        engine_->abort(*port_);
    } catch (const std::exception& e) {
        alg_section().error_with_exception("Unable to abort reconnectable channel.", e);
        // An error already in the port is kept, so the cut is stored here only if the engine
        // failed before storing it.
        if (!port_->has_error()) {
            port_->set_exception(force_close_exc_t("Connection was forcibly closed."));
        }
    }
}

// The two try blocks keep the phases independent: when the stop exchange fails, the sender is
// still waited for.
void reconnectable_io_dev_t::close() {
    boost::lock_guard<boost::mutex> lock(close_mutex_);
    try {
        reader_->close();
        // False after an earlier close or an abort; then there is no exchange to run and only the
        // sender's wait below remains.
        if (!port_->is_completed()) {
            stop_trigger_->stop();
            receiver_thread_->wait_for_completion(kStageWaitMs);
        }
    } catch (const std::exception& e) {
        alg_section().error_with_exception("Unable to stop reconnectable receiver.", e);
        // A failure of the forced close is only logged, so control still reaches the completion of
        // the port below.
        try {
            engine_->force_close();
        } catch (const std::exception& inner) {
            alg_section().error_with_exception("Unable to stop reconnectable receiver.", inner);
        }
    }
    try {
        // Completion releases those waiting on the port, so it has to come after the stop exchange
        // has finished or been given up.
        port_->set_completed();
        sender_thread_->wait_for_completion(kStageWaitMs);
    } catch (const std::exception& e) {
        // An earlier error in the port stays the one that readers and writers see; the caller of
        // close gets this failure either way.
        if (!port_->has_error()) {
            port_->set_error("Failed to close reconnectable protocol.", e);
        }
        exc::rethrow_with_trace("Failed to close reconnectable protocol.", e);
    }
}

}  // namespace reconnect
}  // namespace alglib
