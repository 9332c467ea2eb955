// alglib::reconnect::packet_writer_t and packet_reader_t: the application's side of a
// reconnectable channel. The writer cuts written bytes into data packets and queues them for the
// sender stage; the reader hands the payloads of received data packets back as one byte stream,
// keeping a partly used packet for the next read.
//
//   writer->write(data, 10000);     // one packet of 10000 payload bytes; waits while the queue is full
//   reader->read(buffer, 10);       // waits until 10 bytes have arrived or the channel has ended
//
// Concurrent writers interleave whole packets. The reader keeps its current packet and offset
// without a lock: one reading thread at a time.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "network/reconnect/data_packet.h"
#include "network/reconnect/data_queue.h"
#include "network/reconnect/data_send_queue.h"

namespace alglib {
namespace reconnect {

class packet_writer_t {
public:
    packet_writer_t(boost::shared_ptr<data_send_queue_t> send_queue,
                    boost::shared_ptr<packet_mem_allocator_t> allocator);

    // Queues all `size` bytes as data packets and returns `size` (0 at once for 0). Each packet
    // takes a buffer for everything still to write and carries as much of it as
    // packet_mem_allocator_t::max_data_payload allows. Errors get the trace line "Failed to write
    // data packet. Packet size: [%1]." (%1 the bytes still to write); a refused push is
    // reconnectable_protocol_closed_exc_t.
    uint64_t write(const void* data, uint64_t size);
    // Pushes a copy of the reference; a refused push raises reconnectable_protocol_closed_exc_t.
    void post(const packet_ref_t& packet);

private:
    const boost::shared_ptr<data_send_queue_t> send_queue_;
    const boost::shared_ptr<packet_mem_allocator_t> allocator_;
};

class packet_reader_t {
public:
    explicit packet_reader_t(boost::shared_ptr<data_queue_t> receive_queue);

    // Fills the whole buffer from successive data packets (empty ones skipped) and returns its
    // size; fewer only when the channel has ended; reconnectable_protocol_closed_exc_t when none.
    uint64_t read(void* buffer, uint64_t size);
    // Closes the receive queue: queued packets are dropped, later pushes refused.
    void close();

private:
    const boost::shared_ptr<data_queue_t> receive_queue_;
    packet_ref_t current_;
    uint64_t offset_ = 0;
};

}  // namespace reconnect
}  // namespace alglib
