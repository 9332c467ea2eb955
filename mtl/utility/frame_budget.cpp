/*
 * Counts reserved bytes against a limit and, on one thread of its own, runs callbacks whose
 * deadlines have passed; one mutex guards both. Reserving and releasing signal changed_, on which
 * the waits for a level sleep. A watch lists its entry in a map ordered by deadline; the watcher
 * sleeps until the first one, takes it out and runs its callback with the mutex free, then signals
 * watches_changed_, on which the end of a watch may be waiting.
 */
#include "mtl/utility/frame_budget.h"

#include <pthread.h>

#include <utility>

#include <boost/make_shared.hpp>

namespace mtl {
namespace utility {

// Owned by its watch_t, while the map holds a bare pointer to it, so it must leave the map before
// it is freed. It goes from listed to cutting to cut_done, and never back into the map once the
// watcher has taken it.
struct frame_budget_t::watched_t {
    std::function<void()> cut;
    watches_t::iterator at;  // valid while `listed`
    bool listed = false;
    bool cutting = false;
    bool cut_done = false;
};

std::chrono::milliseconds frame_budget_t::deadline_rule_t::time_for(uint64_t length) const {
    if (bytes_per_second == 0) {
        return base;
    }
    // Rounded up, so that every byte counts.
    const uint64_t seconds = (length + bytes_per_second - 1) / bytes_per_second;
    // With the default rule, 1,500,000 bytes round up to 2 s, which gives 62 s in all; a length of
    // 0 gets the base alone.
    return base + std::chrono::seconds(seconds);
}

frame_budget_t::frame_budget_t(uint64_t limit) : limit_(limit) {}

frame_budget_t::~frame_budget_t() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so that the watcher cannot miss it between testing it and going to
        // sleep.
        stopping_ = true;
    }
    watches_changed_.notify_all();
    if (watcher_.joinable()) {
        watcher_.join();
    }
}

const boost::shared_ptr<frame_budget_t>& frame_budget_t::process() {
    // The pointer is never deleted, so threads still running at process exit do not find the
    // budget destroyed.
    static const boost::shared_ptr<frame_budget_t>* const budget =
        new boost::shared_ptr<frame_budget_t>(boost::make_shared<frame_budget_t>());
    return *budget;
}

void frame_budget_t::set_limit(uint64_t limit) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // May fall below what is reserved: nothing is taken back, but try_reserve refuses until
        // enough is released.
        limit_ = limit;
    }
    changed_.notify_all();
}

uint64_t frame_budget_t::limit() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return limit_;
}

uint64_t frame_budget_t::share() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return limit_ / 2;
}

uint64_t frame_budget_t::in_use() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return in_use_;
}

frame_budget_t::refusal_t frame_budget_t::try_reserve(uint64_t bytes, uint64_t held) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t share = limit_ / 2;
        // Compared by subtraction, as held + bytes could wrap. With a limit of 1024 MiB the share
        // is 512: a holder of 500 gets 12 more, but not 13.
        if (held > share || bytes > share - held) {
            return refusal_t::kShare;
        }
        // The first test covers a limit lowered below in_use_, where the subtraction would wrap.
        if (in_use_ > limit_ || bytes > limit_ - in_use_) {
            return refusal_t::kBudget;
        }
        in_use_ += bytes;
    }
    changed_.notify_all();
    return refusal_t::kNone;
}

void frame_budget_t::release(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stops at 0; a wrapped count would look like a full budget and refuse every holder.
        in_use_ -= bytes < in_use_ ? bytes : in_use_;
    }
    changed_.notify_all();
}

bool frame_budget_t::wait_in_use(uint64_t bytes, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return in_use_ >= bytes; });
}

bool frame_budget_t::wait_in_use_at_most(uint64_t bytes, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return in_use_ <= bytes; });
}

void frame_budget_t::set_deadline_rule(const deadline_rule_t& rule) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rule_ = rule;
    }
    // The watcher's idle wait is as long as the old rule's base.
    watches_changed_.notify_all();
}

frame_budget_t::deadline_rule_t frame_budget_t::deadline_rule() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rule_;
}

frame_budget_t::clock_t::time_point frame_budget_t::now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clock_t::now() + advanced_;
}

void frame_budget_t::advance_clock(std::chrono::milliseconds by) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        advanced_ += by;
    }
    watches_changed_.notify_all();
}

std::unique_ptr<frame_budget_t::watch_t> frame_budget_t::watch(clock_t::time_point deadline,
                                                               std::function<void()> cut) {
    auto watched = std::make_unique<watched_t>();
    watched->cut = std::move(cut);
    std::unique_lock<std::mutex> lock(mutex_);
    // Tested under the mutex, so that two first watches cannot both start a thread. Starting comes
    // before listing: if it throws, no entry is left in the map.
    if (!watcher_.joinable()) {
        watcher_ = std::thread([this] { run_watcher(); });
    }
    watched->at = watches_.emplace(deadline, watched.get());
    watched->listed = true;
    // The watcher wakes by itself no later than a frame's shortest time from now; only an earlier
    // deadline needs it woken.
    const bool wake = deadline < watcher_wakes_;
    // From here the callback can run, even before the caller has the returned watch.
    lock.unlock();
    if (wake) {
        watches_changed_.notify_all();
    }
    return std::unique_ptr<watch_t>(new watch_t(*this, std::move(watched)));
}

void frame_budget_t::run_watcher() {
    // Its own name, not the one of the session thread that started it.
    ::pthread_setname_np(::pthread_self(), "frame deadline");
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const clock_t::time_point now = clock_t::now() + advanced_;
        if (!watches_.empty() && watches_.begin()->first <= now) {
            watched_t* const late = watches_.begin()->second;
            watches_.erase(watches_.begin());
            late->listed = false;
            // Changed together with the unlisting under one lock, so ~watch_t sees the entry
            // either still listed or being cut, and keeps it alive meanwhile.
            late->cutting = true;
            lock.unlock();
            // Runs unlocked, so that it may use the budget and does not hold up other sessions.
            // Ending its own watch here would wait forever for `cutting` to clear.
            late->cut();
            lock.lock();
            late->cutting = false;
            late->cut_done = true;
            watches_changed_.notify_all();
            // The clock and stopping_ are read afresh, as the callback may have taken long.
            continue;
        }
        // Idle, it wakes once a frame's shortest time has passed: a frame that begins meanwhile
        // has a later deadline, and needs no call to wake it.
        watcher_wakes_ = watches_.empty() ? now + rule_.base : watches_.begin()->first;
        // On the steady clock: advance_clock wakes it to count again.
        watches_changed_.wait_until(lock, watcher_wakes_ - advanced_);
        watcher_wakes_ = clock_t::time_point::min();  // awake: nothing needs to wake it
    }
}

frame_budget_t::watch_t::watch_t(frame_budget_t& budget, std::unique_ptr<watched_t> watched)
    : budget_(budget), watched_(std::move(watched)) {}

frame_budget_t::watch_t::~watch_t() {
    std::unique_lock<std::mutex> lock(budget_.mutex_);
    // Without this wait the entry would be freed while the watcher still uses it.
    budget_.watches_changed_.wait(lock, [this] { return !watched_->cutting; });
    if (watched_->listed) {
        budget_.watches_.erase(watched_->at);
        watched_->listed = false;
    }
}

void frame_budget_t::watch_t::set_deadline(clock_t::time_point deadline) {
    std::unique_lock<std::mutex> lock(budget_.mutex_);
    // The watcher has already taken the entry; listing it again would run the callback twice.
    if (!watched_->listed) {
        return;
    }
    budget_.watches_.erase(watched_->at);
    watched_->at = budget_.watches_.emplace(deadline, watched_.get());
    // A later deadline needs no wake: the watcher finds nothing late at the old time and sleeps
    // again.
    const bool wake = deadline < budget_.watcher_wakes_;
    lock.unlock();
    if (wake) {
        budget_.watches_changed_.notify_all();
    }
}

bool frame_budget_t::watch_t::cut() const {
    std::lock_guard<std::mutex> lock(budget_.mutex_);
    // Turns true only after the callback has returned.
    return watched_->cut_done;
}

frame_refused_exc_t::frame_refused_exc_t(uint64_t length, uint64_t limit, uint64_t in_use)
    : exc::runtime_exc_t(
          "The command frame of %1 bytes is refused: the command frames being read may take %2 bytes "
          "together, and %3 are taken.",
          length, limit, in_use) {}

frame_refused_exc_t::frame_refused_exc_t(text_t, const std::string& text) : exc::runtime_exc_t(text) {}

frame_refused_exc_t frame_refused_exc_t::beyond_share(uint64_t length, uint64_t share, uint64_t limit,
                                                      uint64_t held) {
    return frame_refused_exc_t(
        text_t(), format_message_keeping_errno(
                      "The command frame of %1 bytes is refused: the command frames of one session may take "
                      "%2 bytes together (half of the %3 that all sessions' frames may take), and %4 are "
                      "taken by this session.",
                      length, share, limit, held));
}

}  // namespace utility
}  // namespace mtl
