#include "network/reconnect/confirmation_sender.h"

#include <string>
#include <utility>

#include <boost/thread/locks.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/exact_transfer.h"
#include "network/reconnect/packet_type.h"

namespace alglib {
namespace reconnect {

confirmation_sender_t::confirmation_sender_t(boost::shared_ptr<packet_mem_allocator_t> allocator,
                                             boost::shared_ptr<data_send_queue_t> send_queue,
                                             boost::shared_ptr<channel_clock_t> clock)
    : allocator_(std::move(allocator)),
      send_queue_(std::move(send_queue)),
      clock_(std::move(clock)),
      start_ms_(clock_->monotonic_ms()) {}

uint64_t confirmation_sender_t::elapsed_ms() {
    return clock_->monotonic_ms() - start_ms_;
}

packet_ref_t confirmation_sender_t::make_confirmation(int type) {
    try {
        packet_ref_t packet = allocator_->allocate(0);
        set_payload_size(packet, 0);
        set_packet_type(packet, type);
        return packet;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to create confirmation packet. Packet type: [%1].",
                                std::to_string(type), e);
    }
}

void confirmation_sender_t::flush() {
    if (!data_confirmation_) {
        data_confirmation_ = make_confirmation(kDataConfirmation);
    }
    set_packet_serial(data_confirmation_, last_received_serial_);
    next_confirmation_serial_ = last_received_serial_ + kConfirmationStep;
    confirmation_deadline_ = elapsed_ms() + kConfirmationDelayMs;
    send_queue_->interrupt_pop();
}

void confirmation_sender_t::post_confirmation(uint64_t serial, int type) {
    try {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (type == kDataConfirmation) {
            last_received_serial_ = serial;
            if (serial < next_confirmation_serial_ && elapsed_ms() < confirmation_deadline_) {
                return;
            }
            flush();
        } else if (type == kStopConfirmation) {
            flush();
            if (!stop_confirmation_) {
                stop_confirmation_ = make_confirmation(kStopConfirmation);
            }
            set_packet_serial(stop_confirmation_, serial);
            send_queue_->interrupt_pop();
        } else {
            throw exc::runtime_exc_t("Unexpected confirmation type: [%1].", std::to_string(type));
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(
            "Failed to post packet confirmation. Packet SN: [%1]. Confirmation type: [%2].",
            std::to_string(serial), std::to_string(type), e);
    }
}

void confirmation_sender_t::collect_confirmations(std::list<packet_ref_t>& list) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (data_confirmation_) {
        list.push_back(std::move(data_confirmation_));
        data_confirmation_ = packet_ref_t();
    }
    if (stop_confirmation_) {
        list.push_back(std::move(stop_confirmation_));
        stop_confirmation_ = packet_ref_t();
    }
}

void confirmation_sender_t::write_last_received(io::io_dev_redirector_t& stream) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    unsigned char bytes[8];
    for (size_t i = 0; i < sizeof bytes; ++i) {
        bytes[i] = static_cast<unsigned char>((last_received_serial_ >> (8 * i)) & 0xFF);
    }
    io::write_exact(stream, bytes, sizeof bytes);
}

uint64_t confirmation_sender_t::last_received() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return last_received_serial_;
}

}  // namespace reconnect
}  // namespace alglib
