/*
 * Stores a boolean and passes its changes to the attached sinks, with state and sink list under
 * one mutex.
 */
#include "CommonLib/threads/trigger.h"

#include <boost/thread/lock_guard.hpp>

namespace synch {

trigger_t::trigger_t(bool initial_state) : state_(initial_state) {}

void trigger_t::set(bool state) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (state == state_) {
        return;
    }
    state_ = state;
    for (const auto& sink : sinks_) {
        sink->OnTriggered(state);
    }
}

bool trigger_t::get() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return state_;
}

void trigger_t::attach(const boost::shared_ptr<trigger_sink_t>& sink) {
    // Held through the call below, so a concurrent set reaches the new sink after its first
    // notification.
    boost::lock_guard<boost::mutex> lock(mutex_);
    sinks_.push_back(sink);
    sink->OnTriggered(state_);
}

}  // namespace synch
