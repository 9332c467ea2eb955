/*
 * Keeps a flag and a counter of sets under one pthread mutex, with one condition variable for the
 * waiters. Set changes both, broadcasts, then passes the signal on to the chained events. The two
 * waits turn their relative time-out into an absolute deadline and loop until their own test
 * holds: the flag for Wait, the counter for WaitForSetAfter. Apart from construction and
 * destruction, the public methods take the mutex through lock and leave its release to a guard
 * object.
 */
#include "CommonLib/threads/posix_manual_reset_event.h"

#include <cerrno>

#include <sys/time.h>

#include "CommonLib/threads/raise_system_error.h"

namespace posix {
namespace {

// What a negative time-out stands for: 21 days.
constexpr long kLongestWaitSeconds = 1814400;

// pthread_cond_timedwait takes an absolute time. Callers compute it once, before locking, so
// neither waiting for the mutex nor repeated wake-ups extend the time-out.
timespec deadline_after(int timeout_ms) {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    timespec deadline{};
    if (timeout_ms < 0) {
        deadline.tv_sec = now.tv_sec + kLongestWaitSeconds;
        deadline.tv_nsec = now.tv_usec * 1000L;
        return deadline;
    }
    deadline.tv_sec = now.tv_sec + timeout_ms / 1000;
    deadline.tv_nsec = now.tv_usec * 1000L + (timeout_ms % 1000) * 1000000L;
    // tv_nsec must stay below one second or the wait fails with EINVAL. At 10.8 s, a time-out of
    // 1500 ms gives 11 s and 1300000000 ns, carried to 12 s and 300000000 ns. Both addends are
    // below a second, so one carry is enough.
    if (deadline.tv_nsec > 999999999L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    return deadline;
}

// Releases the event's mutex when a scope is left, also by an exception.
class unlock_on_exit_t {
public:
    // Expects a mutex the caller has already locked; create it only after lock has returned.
    explicit unlock_on_exit_t(pthread_mutex_t& mutex) : mutex_(mutex) {}
    ~unlock_on_exit_t() { ::pthread_mutex_unlock(&mutex_); }
    unlock_on_exit_t(const unlock_on_exit_t&) = delete;
    unlock_on_exit_t& operator=(const unlock_on_exit_t&) = delete;

private:
    pthread_mutex_t& mutex_;
};

}  // namespace

posix_manual_reset_event_t::posix_manual_reset_event_t(bool initial_state) : state_(initial_state) {
    // pthread calls return their error number instead of setting errno: that number is reported.
    if (const int rc = ::pthread_mutex_init(&mutex_, nullptr)) {
        raise_system_error(rc, "cannot create event (mutex)");
    }
    // The destructor does not run when a constructor throws, so the mutex has to be destroyed here
    // first.
    if (const int rc = ::pthread_cond_init(&condition_, nullptr)) {
        ::pthread_mutex_destroy(&mutex_);
        raise_system_error(rc, "cannot create event (condition)");
    }
}

posix_manual_reset_event_t::~posix_manual_reset_event_t() {
    ::pthread_cond_destroy(&condition_);
    ::pthread_mutex_destroy(&mutex_);
}

void posix_manual_reset_event_t::lock(const char* failure_text) {
    if (const int rc = ::pthread_mutex_lock(&mutex_)) {
        raise_system_error(rc, failure_text);
    }
}

void posix_manual_reset_event_t::Set() {
    lock("cannot signal event (lock)");
    unlock_on_exit_t unlock(mutex_);
    state_ = true;
    ++set_count_;
    if (const int rc = ::pthread_cond_broadcast(&condition_)) {
        raise_system_error(rc, "cannot signal event");
    }
    // Runs with this mutex still held. An exception from a chained Set ends the loop: later events
    // stay unset, while this one remains set.
    for (const auto& chained : chained_) {
        chained->Set();
    }
}

void posix_manual_reset_event_t::Reset() {
    lock("cannot reset event (lock)");
    unlock_on_exit_t unlock(mutex_);
    state_ = false;
}

bool posix_manual_reset_event_t::IsSet() {
    lock("IsSet failed (lock)");
    unlock_on_exit_t unlock(mutex_);
    return state_;
}

bool posix_manual_reset_event_t::Wait(int timeout_ms, bool reset_after) {
    const timespec deadline = deadline_after(timeout_ms);
    lock("wait for event failed (lock)");
    unlock_on_exit_t unlock(mutex_);
    // Waits can wake spuriously, or after another thread has already reset the state, hence the
    // loop.
    while (!state_) {
        const int rc = ::pthread_cond_timedwait(&condition_, &mutex_, &deadline);
        if (rc == ETIMEDOUT) {
            break;
        }
        if (rc != 0) {
            raise_system_error(rc, "cannot wait for event");
        }
    }
    // Read after a time-out too, so a Set that arrives right at the deadline still yields true.
    const bool result = state_;
    if (reset_after) {
        state_ = false;
    }
    return result;
}

unsigned long long posix_manual_reset_event_t::GetSetCount() {
    lock("IsSet failed (lock)");
    unlock_on_exit_t unlock(mutex_);
    return set_count_;
}

bool posix_manual_reset_event_t::WaitForSetAfter(unsigned long long set_count, int timeout_ms) {
    const timespec deadline = deadline_after(timeout_ms);
    lock("wait for event failed (lock)");
    unlock_on_exit_t unlock(mutex_);
    // Compares counts, not the state: with a count of 4 taken earlier, a Set followed by Reset
    // makes it 5 and this returns true at once.
    while (set_count_ == set_count) {
        const int rc = ::pthread_cond_timedwait(&condition_, &mutex_, &deadline);
        if (rc == ETIMEDOUT) {
            break;
        }
        if (rc != 0) {
            raise_system_error(rc, "cannot wait for event");
        }
    }
    return set_count_ != set_count;
}

void posix_manual_reset_event_t::SetSignalledConditionEvent(
    const boost::shared_ptr<posix_manual_reset_event_t>& target) {
    lock("SetSignalledConditionEvent failed (lock)");
    unlock_on_exit_t unlock(mutex_);
    // Testing and inserting under one lock leaves no gap in which a Set could miss the target.
    if (state_) {
        // The chained events were set with this event already; setting them again is what Set
        // does, and the target learns the state at once instead of joining the chain.
        for (const auto& chained : chained_) {
            chained->Set();
        }
        target->Set();
        return;
    }
    chained_.insert(target);
}

posix_manual_reset_event_t::event_set_t posix_manual_reset_event_t::GetConditionEventSet() {
    lock("GetConditionEventSet failed (lock)");
    unlock_on_exit_t unlock(mutex_);
    return chained_;
}

}  // namespace posix
