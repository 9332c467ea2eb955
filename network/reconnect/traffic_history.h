// alglib::reconnect::traffic_history_t: every packet this side sent (data confirmations apart)
// until the peer confirms it, oldest first. A confirmation of serial s drops packets from the
// front while their serial is at most s; after a reconnect the sender stage moves the rest to its
// resend list and sends them again with their old serials.
//
//   history->add(packet);                     // the sender, before it writes the packet
//   history->confirm(peer_serial);            // the receiver, on a data confirmation
//   history->read_peer_last_received(stream); // the handshake, after a reconnect
//
// There is no window: the history has no upper bound; above 96 packets it warns once per channel
// ("Traffic history size is dangerously high."). Thread-safety: every operation takes the mutex,
// a leaf lock.
#pragma once

#include <cstdint>
#include <list>

#include <boost/thread/mutex.hpp>

#include "CommonLib/streams/io_dev_redirector.h"
#include "network/reconnect/data_packet.h"

namespace alglib {
namespace reconnect {

class traffic_history_t {
public:
    static constexpr uint64_t kSizeWarningThreshold = 96;

    traffic_history_t() = default;
    // Logs "Traffic history max size: [%1]." with the largest size reached.
    ~traffic_history_t();
    traffic_history_t(const traffic_history_t&) = delete;
    traffic_history_t& operator=(const traffic_history_t&) = delete;

    // Keeps every packet but a data confirmation.
    void add(const packet_ref_t& packet);
    // Drops packets from the front while their serial is at most `serial`; raises the last
    // confirmed serial to it.
    void confirm(uint64_t serial);
    // Moves every packet, in order, to the front of `list`; the history is empty afterwards.
    void move_all_to(std::list<packet_ref_t>& list);
    bool is_empty();
    uint64_t last_confirmed();
    uint64_t size();
    // Reads the peer's last received serial (u64, little-endian), confirms it and logs "After
    // reconnect confirmation received: [%1].". A short read raises exc::runtime_exc_t "Failed to
    // retrieve value from the binary stream: received less bytes (%1) than expected (%2).".
    void read_peer_last_received(io::io_dev_redirector_t& stream);

private:
    boost::mutex mutex_;
    std::list<packet_ref_t> packets_;
    uint64_t size_ = 0;
    uint64_t last_confirmed_serial_ = 0;
    bool size_warned_ = false;
    uint64_t max_size_ = 0;
};

}  // namespace reconnect
}  // namespace alglib
