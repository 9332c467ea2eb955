// plug_common::CRandomTimedScopedLock: one wait for an exclusive lock that gives up at a deadline
// drawn at random, so that processes which time out together do not retry in step. Constructing
// it waits; destroying it releases the lock when it was taken:
//
//   boost::interprocess::file_lock file_lock(path);
//   plug_common::CRandomTimedScopedLock<boost::interprocess::file_lock> lock(file_lock);
//   if (!lock.owns()) { ... the wait (600 to 899 s by default) passed ... }
//
// Mutex is any type with try_lock() and timed_lock(boost::posix_time::ptime) as Boost.Interprocess
// knows them (here boost::interprocess::file_lock). The deadline is wall-clock time (UTC, to the
// microsecond), so setting the clock forward during a wait ends it early. The lock keeps no
// reference that keeps the mutex alive: the mutex must outlive it. One thread uses an object.
#pragma once

#include <chrono>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/sync/scoped_lock.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

namespace plug_common {

// How long one wait may last: `base` plus a random whole number of seconds in [0, spread).
struct lock_wait_t {
    std::chrono::seconds base{600};
    std::chrono::seconds spread{300};
};

// The deadline of one wait: the current UTC time of the system clock plus `wait.base` and a
// number drawn anew from GetRandomNumber(0, spread) seconds (none when the spread is 0 or less).
boost::posix_time::ptime GetRandomLockDeadline(const lock_wait_t& wait);

template <typename Mutex>
class CRandomTimedScopedLock {
public:
    // Waits for `mutex` until a deadline drawn from `wait` (GetRandomLockDeadline).
    explicit CRandomTimedScopedLock(Mutex& mutex, const lock_wait_t& wait = lock_wait_t())
        : CRandomTimedScopedLock(mutex, GetRandomLockDeadline(wait)) {}
    // Waits for `mutex` until `deadline`: one attempt at once, then attempts with
    // Boost.Interprocess's spin wait between them until one succeeds or the deadline is reached
    // (no error: owns() is false then). Errors of an attempt pass through (for the file lock,
    // boost::interprocess::interprocess_exception).
    CRandomTimedScopedLock(Mutex& mutex, const boost::posix_time::ptime& deadline)
        : lock_(boost::make_shared<boost::interprocess::scoped_lock<Mutex>>(mutex, deadline)) {}
    CRandomTimedScopedLock(const CRandomTimedScopedLock&) = delete;
    CRandomTimedScopedLock& operator=(const CRandomTimedScopedLock&) = delete;

    // Whether the wait took the lock.
    bool owns() const { return lock_->owns(); }

private:
    boost::shared_ptr<boost::interprocess::scoped_lock<Mutex>> lock_;
};

}  // namespace plug_common
