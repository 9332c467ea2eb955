// posix::posix_manual_reset_event_t: a manual-reset event over a POSIX mutex and condition
// variable, with timed waits. It stays set until Reset; every wait returns at once while it
// is set. An event can chain further events that it sets whenever it is set, which is how
// posix::WaitForMultipleEvents (wait_for_multiple_events.h) waits for the first of several.
//
//   posix::posix_manual_reset_event_t done(false);
//   ... another thread: done.Set();
//   if (!done.Wait(5000)) ...                 // not set within 5 s
//   done.WaitAndReset(0);                      // the auto-reset use: true once, then false
//
// Time-outs are milliseconds measured on the wall clock (the condition's default clock); a
// negative time-out waits 21 days at most, never without limit.
//
// Failures of the POSIX calls are raised as boost::system::system_error with the texts given
// below (raise_system_error.h); a failed lock leaves the state unchanged.
//
// Thread-safety: every operation may be called from any thread. Set holds the event's lock
// while it sets the chained events, so a chain must never lead back to an event whose lock is
// held. Not copyable; held by boost::shared_ptr or embedded.
#pragma once

#include <set>

#include <pthread.h>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/smart_ptr/owner_less.hpp>

namespace posix {

class posix_manual_reset_event_t : private boost::noncopyable {
public:
    using event_set_t = std::set<boost::shared_ptr<posix_manual_reset_event_t>,
                                 boost::owner_less<boost::shared_ptr<posix_manual_reset_event_t>>>;

    // Empty chain. Raises "cannot create event (mutex)" / "cannot create event (condition)".
    explicit posix_manual_reset_event_t(bool initial_state);
    ~posix_manual_reset_event_t();

    // Sets the state, wakes every waiter ("cannot signal event") and sets every chained event,
    // also when the event was set already. Lock failure: "cannot signal event (lock)".
    void Set();
    // Clears the state. Lock failure: "cannot reset event (lock)".
    void Reset();
    // The state. Lock failure: "IsSet failed (lock)".
    bool IsSet();

    // Waits until the event is set or `timeout_ms` passes; true when it was set. With
    // `reset_after` the state is cleared before returning, also after a time-out. Lock
    // failure: "wait for event failed (lock)"; a failed wait: "cannot wait for event".
    bool Wait(int timeout_ms, bool reset_after);
    bool Wait(int timeout_ms) { return Wait(timeout_ms, false); }
    bool WaitAndReset(int timeout_ms) { return Wait(timeout_ms, true); }

    // How many times the event was set so far (Set, and a chaining to it while its source was
    // set). Lock failure: "IsSet failed (lock)".
    unsigned long long GetSetCount();
    // Waits until the event has been set more than `set_count` times or `timeout_ms` passes;
    // true when it was. Leaves the state alone, so any number of threads can wait on one event
    // without taking a wake-up from each other. Lock failure: "wait for event failed (lock)"; a
    // failed wait: "cannot wait for event".
    bool WaitForSetAfter(unsigned long long set_count, int timeout_ms);

    // When the event is set: sets every chained event and then `target`, without chaining it.
    // Otherwise adds `target` to the chain (once). Chained events are never removed.
    // Lock failure: "SetSignalledConditionEvent failed (lock)".
    void SetSignalledConditionEvent(const boost::shared_ptr<posix_manual_reset_event_t>& target);
    // A copy of the chain. Lock failure: "GetConditionEventSet failed (lock)".
    event_set_t GetConditionEventSet();

private:
    // Takes mutex_; raises `failure_text` when that fails.
    void lock(const char* failure_text);

    bool state_;                        // guarded by mutex_
    unsigned long long set_count_ = 0;  // guarded by mutex_
    pthread_mutex_t mutex_;
    pthread_cond_t condition_;
    event_set_t chained_;  // guarded by mutex_
};

}  // namespace posix
