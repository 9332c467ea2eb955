#include "service/commanders/reply_watchdog.h"

#include <exception>
#include <utility>

#include <pthread.h>

#include "service/tpx_section.h"

namespace commanders {
namespace detail {

reply_watchdog_t::reply_watchdog_t(std::function<void()> on_expiry) : on_expiry_(std::move(on_expiry)) {}

reply_watchdog_t::~reply_watchdog_t() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return state_ != state_t::kExpiring; });
        state_ = state_t::kStopping;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void reply_watchdog_t::arm(std::chrono::steady_clock::duration timeout) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        deadline_ = std::chrono::steady_clock::now() + timeout;
        state_ = state_t::kArmed;
        ++generation_;
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
    }
    changed_.notify_all();
}

bool reply_watchdog_t::disarm() {
    bool expired = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return state_ != state_t::kExpiring; });
        expired = state_ == state_t::kExpired;
        state_ = state_t::kIdle;
    }
    changed_.notify_all();
    return expired;
}

void reply_watchdog_t::run() {
    ::pthread_setname_np(::pthread_self(), "agent watchdog");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return state_ == state_t::kArmed || state_ == state_t::kStopping; });
        if (state_ == state_t::kStopping) {
            return;
        }
        // A disarm and a new arm may both come before this thread wakes: the watch it waits on
        // is the one of this generation and deadline only.
        const auto deadline = deadline_;
        const uint64_t generation = generation_;
        if (changed_.wait_until(lock, deadline, [this, generation] {
                return state_ != state_t::kArmed || generation_ != generation;
            })) {
            continue;  // disarmed, re-armed or stopping: look again
        }
        state_ = state_t::kExpiring;
        lock.unlock();
        try {
            on_expiry_();
        } catch (const std::exception& e) {
            service::tpx_section().error_exception(e);
        }
        lock.lock();
        state_ = state_t::kExpired;
        changed_.notify_all();
    }
}

}  // namespace detail
}  // namespace commanders
