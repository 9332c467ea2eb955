/*
 * Passes one failure on to the connection and to every registered object, and later passes the
 * repair on to the same objects. The list survives both calls, so the pair can run again for each
 * new failure; an object added after a break is first broken by the next one.
 */
#include "network/reconnect/protocol_breaker.h"

#include <utility>

#include <boost/thread/locks.hpp>

namespace alglib {
namespace reconnect {

protocol_breaker_t::protocol_breaker_t(boost::shared_ptr<io_dev_holder_t> holder)
    : holder_(std::move(holder)) {}

void protocol_breaker_t::add_breakable(const boost::shared_ptr<breakable_obj_t>& object) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    objects_.push_back(object);
}

void protocol_breaker_t::break_with(const std::exception& error) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    holder_->close();
    for (const auto& object : objects_) {
        object->break_with(error);
    }
}

// Leaves the holder alone: its connection stays closed until a new device is set there.
void protocol_breaker_t::repair() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    for (const auto& object : objects_) {
        object->repair();
    }
}

}  // namespace reconnect
}  // namespace alglib
