// commanders::detail::reply_watchdog_t: a deadline on one agent exchange at a time. The
// commander arms it before it writes a command and disarms it once the reply has been read to
// the next prompt; when the deadline passes first, the watchdog's own thread runs the expiry
// action (the commander ends the agent, which ends the read that waits for it):
//
//   reply_watchdog_t watchdog([&] { end_the_agent(); });
//   watchdog.arm(std::chrono::seconds(300));
//   ... write the command, read the reply ...
//   if (watchdog.disarm()) { ... the reply came too late, or never: the agent has been ended ... }
//
// The thread starts with the first arm and lives until the watchdog is destroyed, so an exchange
// costs a lock and a notification, not a thread. Thread-safety: arm and disarm belong to the
// owner's thread; the expiry action runs on the watchdog's thread and never concurrently with
// an arm or with the end of disarm.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace commanders {
namespace detail {

class reply_watchdog_t {
public:
    explicit reply_watchdog_t(std::function<void()> on_expiry);
    // Stops and joins the thread; an expiry action under way is finished first.
    ~reply_watchdog_t();
    reply_watchdog_t(const reply_watchdog_t&) = delete;
    reply_watchdog_t& operator=(const reply_watchdog_t&) = delete;

    // Starts the watch: `timeout` from now on the monotonic clock.
    void arm(std::chrono::steady_clock::duration timeout);
    // Ends the watch. True when the deadline had passed: the expiry action has then run to its
    // end before this returns.
    bool disarm();

private:
    enum class state_t { kIdle, kArmed, kExpiring, kExpired, kStopping };

    void run();

    const std::function<void()> on_expiry_;
    std::mutex mutex_;
    std::condition_variable changed_;                 // any change of state_
    state_t state_ = state_t::kIdle;                  // guarded by mutex_
    std::chrono::steady_clock::time_point deadline_;  // guarded by mutex_
    uint64_t generation_ = 0;                         // guarded by mutex_; counts the arms
    std::thread thread_;                              // started by the first arm
};

}  // namespace detail
}  // namespace commanders
