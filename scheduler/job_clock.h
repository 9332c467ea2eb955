// The clocks of the job engine: the wall clock it computes start times on, the steady clock it
// counts its ticks on, and the timer that waits for a tick on the engine's io context. The engine
// compares the two between ticks to tell a wall clock that was set (an NTP step, a restored
// virtual machine) from time passing. The host's clocks are the default; tests give a manual
// clock that they advance, whose timers fire when it is advanced, so that no test waits for a
// tick in real time.
//
//   CJobComputableScheduler engine("TPX Scheduler", 2);                 // the host's clocks
//   CJobComputableScheduler engine("TPX Scheduler", 2, nullptr, nullptr, manual_clock);
//
// A clock is shared by the engine and whoever made it; its operations may be called from any
// thread.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

namespace schedulerlib {

using steady_time_t = std::chrono::steady_clock::time_point;

// One wait at a time on a job clock's steady time; its handler runs on the io context the
// timer was made for.
class job_timer_t {
public:
    using handler_t = std::function<void(const boost::system::error_code&)>;

    // Destroying a timer with a wait pending drops the wait; its handler is not called. Destroy
    // it only once its io context no longer runs.
    virtual ~job_timer_t() = default;

    // Ends a pending wait (its handler gets boost::asio::error::operation_aborted), then waits
    // until the clock's steady time reaches `expiry` and hands `handler` a success to the io
    // context. Called on the io context's thread; a pending wait keeps the io context running.
    virtual void async_wait_until(steady_time_t expiry, handler_t handler) = 0;
    // Ends a pending wait as above; nothing without one. Safe from any thread: the wait ends on
    // the io context's thread.
    virtual void cancel() = 0;
};

class job_clock_t {
public:
    virtual ~job_clock_t() = default;

    // The current wall-clock time as Unix seconds (UTC).
    virtual time_t wall_now() const = 0;
    // The current steady time, which moves forward only.
    virtual steady_time_t steady_now() const = 0;
    // A timer on this clock whose handlers run on `io`; `io` must outlive it.
    virtual std::unique_ptr<job_timer_t> make_timer(boost::asio::io_context& io) = 0;
};

// The host's clocks: time(2), std::chrono::steady_clock and a boost::asio::steady_timer. One
// process-wide object, made on first use (thread-safe) and never freed.
const boost::shared_ptr<job_clock_t>& system_job_clock();

}  // namespace schedulerlib
