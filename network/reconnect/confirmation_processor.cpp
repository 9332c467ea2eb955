#include "network/reconnect/confirmation_processor.h"

#include <string>
#include <utility>

#include "CommonLib/errors/runtime_exc.h"
#include "network/reconnect/packet_type.h"

namespace alglib {
namespace reconnect {

confirmation_processor_t::confirmation_processor_t(
    boost::shared_ptr<packet_mem_allocator_t> allocator, boost::shared_ptr<traffic_history_t> history,
    boost::shared_ptr<confirmation_sender_t> confirmation_sender)
    : allocator_(std::move(allocator)),
      history_(std::move(history)),
      confirmation_sender_(std::move(confirmation_sender)) {}

bool confirmation_processor_t::accept(const packet_ref_t& packet) {
    const int type = packet_type(packet);
    if (type != kDataPacket && type != kStopRequest) {
        return false;
    }
    const uint64_t serial = packet_serial(packet);
    if (serial < expected_serial_) {
        return false;
    }
    if (serial > expected_serial_) {
        throw exc::runtime_exc_t("Unexpected packet serial number [%1]. Expected number: [%2].",
                                 std::to_string(serial), std::to_string(expected_serial_));
    }
    return type == kDataPacket;
}

void confirmation_processor_t::process(const packet_ref_t& packet) {
    const int type = packet_type(packet);
    const uint64_t serial = packet_serial(packet);
    switch (type) {
        case kDataPacket:
        case kStopRequest:
            if (serial == expected_serial_) {
                ++expected_serial_;
            }
            confirmation_sender_->post_confirmation(
                serial, type == kDataPacket ? kDataConfirmation : kStopConfirmation);
            return;
        case kDataConfirmation:
            history_->confirm(serial);
            return;
        case kStopConfirmation:
            return;
        default:
            throw exc::runtime_exc_t("Unexpected packet type: [%1].", std::to_string(type));
    }
}

}  // namespace reconnect
}  // namespace alglib
