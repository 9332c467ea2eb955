// alglib::reconnect::confirmation_sender_t: turns the serials this side received into
// confirmation packets for the sender stage. It keeps one pending data confirmation and one
// pending stop confirmation, each updated in place until the sender collects it, so several
// confirmations before a collection leave as one packet with the latest serial.
//
// The rule: a data confirmation leaves when a data packet arrives whose serial is at least 48
// above the previous confirmation's, or 5000 ms or more after it (the first one: serial 48 or
// 5000 ms after construction), and whenever a stop confirmation is posted. Nothing leaves on a
// timer while no packet arrives; the post-reconnect handshake carries the last received serial.
//
//   sender->post_confirmation(serial, kDataConfirmation);   // receiver thread, per data packet
//   sender->collect_confirmations(resend_list);             // sender thread
//   sender->write_last_received(stream);                    // the handshake
//
// Thread-safety: one mutex guards the pending packets, the serials and the deadline; it comes
// before the send queue's (the sender is woken through the queue's interrupt_pop).
#pragma once

#include <cstdint>
#include <list>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/streams/io_dev_redirector.h"
#include "network/reconnect/channel_clock.h"
#include "network/reconnect/data_packet.h"
#include "network/reconnect/data_send_queue.h"

namespace alglib {
namespace reconnect {

class confirmation_sender_t {
public:
    static constexpr uint64_t kConfirmationStep = 48;
    static constexpr uint64_t kConfirmationDelayMs = 5000;

    confirmation_sender_t(boost::shared_ptr<packet_mem_allocator_t> allocator,
                          boost::shared_ptr<data_send_queue_t> send_queue,
                          boost::shared_ptr<channel_clock_t> clock = system_channel_clock());
    confirmation_sender_t(const confirmation_sender_t&) = delete;
    confirmation_sender_t& operator=(const confirmation_sender_t&) = delete;

    // Records a received serial and, when due, refreshes the pending confirmation of `type`
    // (kDataConfirmation or kStopConfirmation) and wakes the sender. Another type raises
    // exc::runtime_exc_t "Unexpected confirmation type: [%1]."; every error gets the trace line
    // "Failed to post packet confirmation. Packet SN: [%1]. Confirmation type: [%2].".
    void post_confirmation(uint64_t serial, int type);
    // Appends the pending data confirmation, then the pending stop confirmation, to `list`.
    void collect_confirmations(std::list<packet_ref_t>& list);
    // Writes the last received serial (u64, little-endian); a short write raises
    // exc::runtime_exc_t "Failed to write value to the binary stream: written less bytes (%1)
    // than expected (%2).".
    void write_last_received(io::io_dev_redirector_t& stream);

    uint64_t last_received();

private:
    // Called with mutex_ held.
    void flush();
    packet_ref_t make_confirmation(int type);
    uint64_t elapsed_ms();

    packet_ref_t data_confirmation_;
    packet_ref_t stop_confirmation_;
    const boost::shared_ptr<packet_mem_allocator_t> allocator_;
    const boost::shared_ptr<data_send_queue_t> send_queue_;
    const boost::shared_ptr<channel_clock_t> clock_;
    boost::mutex mutex_;
    const uint64_t start_ms_;
    uint64_t next_confirmation_serial_ = kConfirmationStep;
    uint64_t last_received_serial_ = 0;
    uint64_t confirmation_deadline_ = kConfirmationDelayMs;
};

}  // namespace reconnect
}  // namespace alglib
