// mtl::utility::frame_budget_t: the memory and the time that the command frames being read by
// the sessions of the command server may take. A session's frame stream
// (mtl_to_binary_adapter_stream.h) reserves each frame's room as its bytes arrive, in steps of
// at most an eighth of what has come (1 MiB at least), never ahead of that and never beyond the
// frame's length, and gives what it holds back once the session has answered the command (or
// ends):
// - all sessions' frames together may take the limit (MaxCommandFrameMemoryMiB), and one
//   session's frames half of it (its share), so that no session can take the room of the others:
//   a frame beyond its session's share is refused at its length word, one that does not fit
//   beside the others once its bytes come. A refused frame is skipped to its end (the stream
//   stays in step) and its command answered with frame_refused_exc_t; the session goes on.
// - a frame of up to kUnbudgetedFrameBytes takes nothing from the budget: every ordinary command
//   is read whatever large frames are in progress, so a session is refused for the budget only
//   while large frames really take it.
// - a frame that has begun (its first byte has come) must be whole by its deadline
//   (deadline_rule_t: a minute, and a second for each MiB of its length), counted on the
//   budget's clock (the steady clock, which a test may move on); a session whose frame is late is
//   cut by the budget's watcher thread (its device closed), which gives its reservation back as
//   its read fails.
// A frame costs about twice its length from its first byte to its command's answer, so the
// process holds about twice the limit at most. With the default limit (1 GiB), one session's
// frames may take 512 MiB: a frame of the protocol's largest size (1 GiB) is taken alone from a
// limit of 2 GiB (2048 MiB) on.
//
//   frame_budget_t::process()->set_limit(1024ull << 20);        // the service's setting
//   switch (budget->try_reserve(bytes, held)) { ... }  ... budget->release(bytes);
//   auto watch = budget->watch(deadline, [device] { io::close_dev(device); });
//
// Thread-safe. The process-wide budget lives until the process ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/runtime_exc.h"

namespace mtl {
namespace utility {

class frame_budget_t {
public:
    using clock_t = std::chrono::steady_clock;

    // 1 GiB; one session's frames may take half of it.
    static constexpr uint64_t kDefaultLimit = 1024ull << 20;
    // A frame of up to this length takes nothing from the budget.
    static constexpr uint32_t kUnbudgetedFrameBytes = 64 * 1024;

    // How long a frame may take from its first byte until it is whole: `base`, and a second for
    // each `bytes_per_second` of its length.
    struct deadline_rule_t {
        std::chrono::milliseconds base{60000};
        uint64_t bytes_per_second = 1ull << 20;  // 0: the length adds no time
        std::chrono::milliseconds time_for(uint64_t length) const;
    };

    // Why try_reserve did not reserve.
    enum class refusal_t {
        kNone,    // reserved
        kShare,   // beyond the holder's share of the limit
        kBudget,  // beyond what the other holders leave of the limit
    };

    explicit frame_budget_t(uint64_t limit = kDefaultLimit);
    // Stops the watcher thread; no watch may be left.
    ~frame_budget_t();
    frame_budget_t(const frame_budget_t&) = delete;
    frame_budget_t& operator=(const frame_budget_t&) = delete;

    // The budget of the sessions of this process's command server.
    static const boost::shared_ptr<frame_budget_t>& process();

    void set_limit(uint64_t limit);
    uint64_t limit() const;
    // What one holder (a session's frames) may take together: half the limit.
    uint64_t share() const;
    // Bytes reserved now.
    uint64_t in_use() const;

    // Reserves `bytes` for a holder that holds `held` already, when they fit within its share and
    // beside what is reserved; else nothing is reserved.
    refusal_t try_reserve(uint64_t bytes, uint64_t held = 0);
    void release(uint64_t bytes);

    // Wait until at least (at most) `bytes` are reserved; false when `timeout` passed first (for
    // tests that must know a session holds, or has given back, its frame).
    bool wait_in_use(uint64_t bytes, std::chrono::milliseconds timeout) const;
    bool wait_in_use_at_most(uint64_t bytes, std::chrono::milliseconds timeout) const;

    void set_deadline_rule(const deadline_rule_t& rule);
    deadline_rule_t deadline_rule() const;

    // The clock of the deadlines: the steady clock, moved on by what advance_clock added.
    clock_t::time_point now() const;
    // Moves the clock of the deadlines on by `by`, so that the frames in progress come that much
    // nearer their deadlines (for tests that reach a deadline without waiting for it).
    void advance_clock(std::chrono::milliseconds by);

    class watch_t;
    // Watches a frame in progress until the returned watch is destroyed: once `deadline` (on the
    // clock of now()) passes first, `cut` runs (once) on the budget's watcher thread, which
    // starts with the first watch. `cut` must not throw and must not end its own watch. Throws
    // std::system_error when the thread cannot be started.
    std::unique_ptr<watch_t> watch(clock_t::time_point deadline, std::function<void()> cut);

private:
    struct watched_t;
    using watches_t = std::multimap<clock_t::time_point, watched_t*>;

    void run_watcher();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    uint64_t limit_;       // guarded by mutex_
    uint64_t in_use_ = 0;  // guarded by mutex_

    deadline_rule_t rule_;                                            // guarded by mutex_
    clock_t::duration advanced_{0};                                   // guarded by mutex_
    watches_t watches_;                                               // guarded by mutex_
    std::condition_variable watches_changed_;                         // with mutex_
    clock_t::time_point watcher_wakes_ = clock_t::time_point::max();  // guarded by mutex_
    bool stopping_ = false;                                           // guarded by mutex_
    std::thread watcher_;                                             // started by the first watch
};

// One frame in progress under its deadline (frame_budget_t::watch).
class frame_budget_t::watch_t {
public:
    // Ends the watch; waits for a cut that is running.
    ~watch_t();
    watch_t(const watch_t&) = delete;
    watch_t& operator=(const watch_t&) = delete;

    // Moves the deadline (unless the cut has run).
    void set_deadline(clock_t::time_point deadline);
    // Whether the deadline passed and the cut ran.
    bool cut() const;

private:
    friend class frame_budget_t;
    watch_t(frame_budget_t& budget, std::unique_ptr<watched_t> watched);

    frame_budget_t& budget_;
    const std::unique_ptr<watched_t> watched_;
};

// A frame the budget could not take: its bytes were skipped, the stream is in step.
class frame_refused_exc_t : public exc::runtime_exc_t {
public:
    // "The command frame of %1 bytes is refused: the command frames being read may take %2
    // bytes together, and %3 are taken."
    frame_refused_exc_t(uint64_t length, uint64_t limit, uint64_t in_use);
    // "The command frame of %1 bytes is refused: the command frames of one session may take %2
    // bytes together (half of the %3 that all sessions' frames may take), and %4 are taken by
    // this session."
    static frame_refused_exc_t beyond_share(uint64_t length, uint64_t share, uint64_t limit, uint64_t held);

private:
    struct text_t {};
    explicit frame_refused_exc_t(text_t, const std::string& text);
};

}  // namespace utility
}  // namespace mtl
