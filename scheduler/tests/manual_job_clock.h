// A job clock that moves only when a test moves it: its wall-clock and steady times start where
// the test says and advance by hand, and its timers fire when an advance reaches their expiry,
// so an engine's worker wakes at once and no test waits for a tick in real time.
//
//   auto clock = boost::make_shared<test_support::manual_job_clock_t>(utc_seconds(2024, 1, 5, 9, 15, 0));
//   schedulerlib::CJobComputableScheduler engine("TPX Scheduler", 2, nullptr, nullptr, clock);
//   ... engine.SetTasksNow(...) ...
//   clock->set_wall(utc_seconds(2024, 1, 5, 10, 0, 0));
//   clock->tick();   // 15 s on: the worker runs one cycle and arms its timer again
//
// Every operation is thread-safe; a task may move the clock from the worker thread. The engine
// works in local time: tests fix the zone with test_support::scoped_time_zone_t.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/optional/optional.hpp>

#include "CommonLib/text/tests/time_test_support.h"
#include "scheduler/job_clock.h"

namespace test_support {

// The Unix seconds of a UTC date and time.
inline time_t utc_seconds(int year, int month, int day, int hour, int minute, int second) {
    struct tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return ::timegm(&fields);
}

class manual_job_clock_t : public schedulerlib::job_clock_t {
public:
    explicit manual_job_clock_t(time_t wall) : wall_(wall) {}

    time_t wall_now() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return wall_;
    }
    schedulerlib::steady_time_t steady_now() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return steady_;
    }
    std::unique_ptr<schedulerlib::job_timer_t> make_timer(boost::asio::io_context& io) override {
        return std::unique_ptr<schedulerlib::job_timer_t>(new manual_timer_t(*this, io));
    }

    // Sets the wall-clock time alone, as a wall clock that is set (stepped) does: the steady time
    // stays and no timer fires.
    void set_wall(time_t wall) {
        std::lock_guard<std::mutex> lock(mutex_);
        wall_ = wall;
    }
    // Moves both times on, as time passing does, and fires the timers whose expiry is reached.
    void advance(std::chrono::seconds by) {
        std::lock_guard<std::mutex> lock(mutex_);
        wall_ += by.count();
        steady_ += by;
        for (manual_timer_t* timer : timers_) {
            if (timer->pending_ && timer->expiry_ <= steady_) {
                timer->finish(boost::system::error_code());
            }
        }
    }

    // How often a timer was armed / cancelled so far.
    size_t arms() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return arms_;
    }
    // True once `count` armings (or cancels) have happened, false after `timeout_ms`.
    bool wait_for_arms(size_t count, int timeout_ms = 10000) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return arms_ >= count; });
    }
    bool wait_for_cancels(size_t count, int timeout_ms = 10000) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [&] { return cancels_ >= count; });
    }

    // One tick of an engine whose timer is armed (or about to be): waits for the arming, moves
    // 15 s on and waits until the worker has run the cycle, its tasks included, and armed the
    // timer again. False when either wait takes longer than `timeout_ms`. Fire the engine's
    // timer only through tick, so that the count of armings stays in step.
    bool tick(int timeout_ms = 10000) {
        const size_t armed = std::max<size_t>(arms(), 1);
        if (!wait_for_arms(armed, timeout_ms)) {
            return false;
        }
        advance(std::chrono::seconds(15));
        return wait_for_arms(armed + 1, timeout_ms);
    }

private:
    class manual_timer_t : public schedulerlib::job_timer_t {
    public:
        manual_timer_t(manual_job_clock_t& clock, boost::asio::io_context& io) : clock_(clock), io_(io) {
            std::lock_guard<std::mutex> lock(clock_.mutex_);
            clock_.timers_.insert(this);
        }
        ~manual_timer_t() override {
            std::lock_guard<std::mutex> lock(clock_.mutex_);
            clock_.timers_.erase(this);
        }

        void async_wait_until(schedulerlib::steady_time_t expiry, handler_t handler) override {
            std::lock_guard<std::mutex> lock(clock_.mutex_);
            if (pending_) {
                finish(boost::asio::error::operation_aborted);
            }
            pending_ = true;
            expiry_ = expiry;
            handler_ = std::move(handler);
            // As an asio wait does, a pending wait keeps the io context running.
            work_.emplace(io_.get_executor());
            ++clock_.arms_;
            clock_.changed_.notify_all();
            if (expiry_ <= clock_.steady_) {
                finish(boost::system::error_code());
            }
        }
        void cancel() override {
            std::lock_guard<std::mutex> lock(clock_.mutex_);
            if (pending_) {
                finish(boost::asio::error::operation_aborted);
            }
            ++clock_.cancels_;
            clock_.changed_.notify_all();
        }

    private:
        friend class manual_job_clock_t;

        // Hands the handler its outcome on the io context; the clock's mutex is held.
        void finish(const boost::system::error_code& outcome) {
            handler_t handler = std::move(handler_);
            handler_ = handler_t();
            pending_ = false;
            boost::asio::post(io_, [handler, outcome] { handler(outcome); });
            work_.reset();
        }

        manual_job_clock_t& clock_;
        boost::asio::io_context& io_;
        // Guarded by the clock's mutex.
        bool pending_ = false;
        schedulerlib::steady_time_t expiry_;
        handler_t handler_;
        boost::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    };

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    time_t wall_;                                                         // guarded by mutex_
    schedulerlib::steady_time_t steady_ = schedulerlib::steady_time_t();  // guarded by mutex_
    std::set<manual_timer_t*> timers_;                                    // guarded by mutex_
    size_t arms_ = 0;                                                     // guarded by mutex_
    size_t cancels_ = 0;                                                  // guarded by mutex_
};

}  // namespace test_support
