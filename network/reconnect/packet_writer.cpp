/*
 * Moves bytes between the application's buffers and the channel's packet queues, copying payloads
 * in both directions. Writing takes a packet per round, fills it and pushes it; reading drains one
 * packet at a time and carries the unread rest over to the next call in current_ and offset_.
 */
#include "network/reconnect/packet_writer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "CommonLib/errors/rethrow.h"
#include "network/reconnect/channel_exceptions.h"
#include "network/reconnect/packet_type.h"

namespace alglib {
namespace reconnect {

packet_writer_t::packet_writer_t(boost::shared_ptr<data_send_queue_t> send_queue,
                                 boost::shared_ptr<packet_mem_allocator_t> allocator)
    : send_queue_(std::move(send_queue)), allocator_(std::move(allocator)) {}

void packet_writer_t::post(const packet_ref_t& packet) {
    if (!send_queue_->push(packet)) {
        throw reconnectable_protocol_closed_exc_t();
    }
}

uint64_t packet_writer_t::write(const void* data, uint64_t size) {
    const char* source = static_cast<const char*>(data);
    uint64_t total = 0;
    while (size > 0) {
        uint64_t chunk = 0;
        // A failure part way leaves the packets of earlier rounds queued, although the caller gets
        // the exception and no count.
        try {
            packet_ref_t packet = allocator_->allocate(size);
            // Bounded by the buffer really obtained as well as by the allocator's limit, so the
            // memcpy stays inside the packet. If both came to 4000, 10000 bytes would go out as
            // 4000, 4000 and 2000.
            chunk = std::min(allocator_->max_data_payload(size), capacity(packet));
            set_packet_type(packet, kDataPacket);
            set_payload_size(packet, chunk);
            std::memcpy(payload(packet), source, chunk);
            post(packet);
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to write data packet. Packet size: [%1].", std::to_string(size),
                                    e);
        }
        total += chunk;
        source += chunk;
        size -= chunk;
    }
    return total;
}

packet_reader_t::packet_reader_t(boost::shared_ptr<data_queue_t> receive_queue)
    : receive_queue_(std::move(receive_queue)) {}

uint64_t packet_reader_t::read(void* buffer, uint64_t size) {
    char* target = static_cast<char*>(buffer);
    uint64_t sum = 0;
    while (size > 0) {
        if (!current_ || offset_ >= payload_size(current_)) {
            packet_ref_t next = receive_queue_->pop();
            if (!next.same_object(current_)) {
                current_ = std::move(next);
            }
            offset_ = 0;
        }
        // A null reference from the queue ends the loop. Bytes copied before it are still
        // returned, and the next read asks the queue again.
        if (!current_) {
            break;
        }
        // With 10 bytes wanted and 2 of a 6-byte payload used, this round copies 4 and the next
        // packet supplies the other 6.
        const uint64_t chunk = std::min<uint64_t>(size, payload_size(current_) - offset_);
        std::memcpy(target, payload(current_) + offset_, chunk);
        offset_ += chunk;
        sum += chunk;
        target += chunk;
        size -= chunk;
    }
    if (sum == 0) {
        throw reconnectable_protocol_closed_exc_t();
    }
    return sum;
}

void packet_reader_t::close() {
    receive_queue_->close();
}

}  // namespace reconnect
}  // namespace alglib
