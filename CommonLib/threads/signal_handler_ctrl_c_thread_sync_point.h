// posixsignalsafelib::CSignalHandlerCtrlCThreadSyncPoint: where the signal handlers meet the
// Ctrl-C thread (posix_ctrl_c_exec_thread.h). A handler cannot do thread work (allocate, lock,
// log): it counts a Ctrl-C and posts an unnamed POSIX semaphore, the only async-signal-safe
// wake-up there is; the Ctrl-C thread waits on the semaphore and does the rest:
//
//   handler (SIGINT, SIGTERM, SIGHUP):   sync_point->NotifyCtrlC(writer);   // count + post
//   handler (SIGUSR1):                   sync_point->NotifyStop(writer);    // post only
//   Ctrl-C thread:                       sync_point->Wait(); ... GetCtrlCCount() ...
//
// The handlers find the sync point in a process-wide slot (SetCtrlCSyncPoint), written by
// the signal set-up before any handler is installed and only copied afterwards.
//
// Thread-safety: Wait and Post from threads; the Notify and PostFromHandler operations from
// signal handlers (no allocation, no lock, nothing thrown). The Ctrl-C count is a lock-free
// atomic. Created with make_shared; not copyable.
#pragma once

#include <atomic>
#include <cstdint>

#include <semaphore.h>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/signal_log_writer.h"

namespace posixsignalsafelib {

class CSignalHandlerCtrlCThreadSyncPoint : private boost::noncopyable {
public:
    // A process-private semaphore with count 0, no Ctrl-C counted. Throws std::runtime_error
    // "sem_init failed, error: " + the system's text for errno.
    CSignalHandlerCtrlCThreadSyncPoint();
    ~CSignalHandlerCtrlCThreadSyncPoint();

    // Takes one post, waiting for it; a signal that interrupts the wait restarts it. Throws
    // std::runtime_error "sem_wait failed, error: " + the system's text on any other failure.
    void Wait();
    // One post from thread context. Throws std::runtime_error "sem_post failed., error: " +
    // the system's text.
    void Post();

    // How many Ctrl-C notifications have come so far.
    uint64_t GetCtrlCCount() const noexcept { return ctrl_c_count_.load(); }

    // Signal context: counts a Ctrl-C, then PostFromHandler.
    void NotifyCtrlC(CSignalLogWriter& writer) noexcept;
    // Signal context: PostFromHandler alone (a wake-up that asks for nothing).
    void NotifyStop(CSignalLogWriter& writer) noexcept;
    // Signal context: one post; a failure is written through `writer` as the error line
    // "Cannot call sem_post for the semaphore, errno: " and the number.
    void PostFromHandler(CSignalLogWriter& writer) noexcept;

private:
    static_assert(std::atomic<uint64_t>::is_always_lock_free, "signal handlers need a lock-free counter");

    sem_t semaphore_;
    std::atomic<uint64_t> ctrl_c_count_{0};
};

// Stores a copy of `sync_point` in the process-wide slot. Call before the handlers that read
// it are installed: the assignment is not synchronised with them. The slot is never destroyed,
// so a handler that runs while exit destroys the static objects still finds its sync point.
void SetCtrlCSyncPoint(const boost::shared_ptr<CSignalHandlerCtrlCThreadSyncPoint>& sync_point);
// A copy of the slot (its count is incremented atomically, without a lock); empty before the
// set-up. Async-signal-safe while the slot holds its own reference.
boost::shared_ptr<CSignalHandlerCtrlCThreadSyncPoint> GetCtrlCSyncPoint() noexcept;

}  // namespace posixsignalsafelib
