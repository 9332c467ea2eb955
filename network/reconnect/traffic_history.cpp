#include "network/reconnect/traffic_history.h"

#include <boost/thread/locks.hpp>

#include "CommonLib/streams/exact_transfer.h"
#include "network/reconnect/alg_section.h"
#include "network/reconnect/packet_type.h"

namespace alglib {
namespace reconnect {

traffic_history_t::~traffic_history_t() {
    alg_section().message("Traffic history max size: [%1].", max_size_);
}

void traffic_history_t::add(const packet_ref_t& packet) {
    if (packet_type(packet) == kDataConfirmation) {
        return;
    }
    bool warn = false;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        packets_.push_back(packet);
        ++size_;
        if (size_ > max_size_) {
            max_size_ = size_;
        }
        if (size_ > kSizeWarningThreshold && !size_warned_) {
            size_warned_ = true;
            warn = true;
        }
    }
    if (warn) {
        alg_section().warning("Traffic history size is dangerously high.");
    }
}

void traffic_history_t::confirm(uint64_t serial) {
    std::list<packet_ref_t> dropped;
    boost::lock_guard<boost::mutex> lock(mutex_);
    while (!packets_.empty() && packet_serial(packets_.front()) <= serial) {
        dropped.splice(dropped.end(), packets_, packets_.begin());
        --size_;
    }
    if (serial > last_confirmed_serial_) {
        last_confirmed_serial_ = serial;
    }
}

void traffic_history_t::move_all_to(std::list<packet_ref_t>& list) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    list.splice(list.begin(), packets_);
    size_ = 0;
}

bool traffic_history_t::is_empty() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return packets_.empty();
}

uint64_t traffic_history_t::last_confirmed() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return last_confirmed_serial_;
}

uint64_t traffic_history_t::size() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return size_;
}

void traffic_history_t::read_peer_last_received(io::io_dev_redirector_t& stream) {
    unsigned char bytes[8];
    io::read_exact(stream, bytes, sizeof bytes);
    uint64_t serial = 0;
    for (size_t i = 0; i < sizeof bytes; ++i) {
        serial |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    }
    confirm(serial);
    alg_section().message("After reconnect confirmation received: [%1].", serial);
}

}  // namespace reconnect
}  // namespace alglib
