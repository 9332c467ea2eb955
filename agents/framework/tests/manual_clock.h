// test_support::manual_clock_t: a clock for the idle timer and the termination guard that
// moves only when a test advances it, so that a 180-second time-out passes at once. It also
// counts the waits that have begun, so a test can tell that a timer thread has looked at the
// clock again and gone back to sleep:
//
//   auto clock = std::make_shared<test_support::manual_clock_t>();
//   CAppTermTimer timer(180, event, clock);
//   clock->wait_for_waits(1);          // the timer sleeps
//   clock->advance(std::chrono::seconds(179));
//   clock->wait_for_waits(2);          // it woke, found time left, and sleeps again
//
// Thread-safe. Waiters must be woken only through advance or their own condition variable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <utility>

#include "agents/framework/timer_clock.h"

namespace test_support {

class manual_clock_t : public KAVOR_AGENT_NAMESPACE::timer_clock_t {
public:
    time_point now() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }

    void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                    time_point deadline) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (now_ >= deadline) {
                return;
            }
            waiters_[&condition] = lock.mutex();
            ++waits_;
            waits_changed_.notify_all();
        }
        // advance takes the waiter's mutex before it notifies, so this wait cannot miss it.
        condition.wait(lock);
        std::lock_guard<std::mutex> guard(mutex_);
        waiters_.erase(&condition);
    }

    // Moves the clock on and wakes every waiter.
    void advance(std::chrono::steady_clock::duration step) {
        std::map<std::condition_variable*, std::mutex*> waiters;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            now_ += step;
            waiters = waiters_;
        }
        for (const auto& waiter : waiters) {
            std::lock_guard<std::mutex> guard(*waiter.second);
            waiter.first->notify_all();
        }
    }

    // Blocks until `count` waits have begun in all (at most 10 s; false then).
    bool wait_for_waits(size_t count) {
        std::unique_lock<std::mutex> guard(mutex_);
        return waits_changed_.wait_for(guard, std::chrono::seconds(10), [&] { return waits_ >= count; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable waits_changed_;
    time_point now_{std::chrono::hours(1)};
    size_t waits_ = 0;
    std::map<std::condition_variable*, std::mutex*> waiters_;
};

}  // namespace test_support
