// synch::trigger_t: a boolean state with sinks (trigger_sink.h) that are called with the new
// state whenever it changes, and once with the current state when they are attached. The two
// states of a completion port (completion_port.h) are triggers.
//
//   synch::trigger_t done(false);
//   done.attach(sink);   // sink->OnTriggered(false) at once
//   done.set(true);      // sink->OnTriggered(true)
//   done.set(true);      // nobody called: no change
//
// Thread-safety: every operation takes the trigger's own mutex; sinks run under it.
// Embedded in its owner; not copyable. Sinks are never detached.
#pragma once

#include <list>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/threads/trigger_sink.h"

namespace synch {

class trigger_t : private boost::noncopyable {
public:
    explicit trigger_t(bool initial_state);

    // When `state` differs from the current state: stores it and calls every sink with it in
    // the order of attachment, under the lock. An exception from a sink leaves set (the lock
    // released, the state changed, later sinks not called). Otherwise nobody is called.
    void set(bool state);
    // The state, read under the lock.
    bool get() const;
    // Appends `sink` and calls its OnTriggered with the current state, under the lock.
    void attach(const boost::shared_ptr<trigger_sink_t>& sink);

private:
    mutable boost::mutex mutex_;
    bool state_;                                          // guarded by mutex_
    std::list<boost::shared_ptr<trigger_sink_t>> sinks_;  // guarded by mutex_
};

}  // namespace synch
