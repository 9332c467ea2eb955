// kavorrpc::descriptor_budget_t: how many descriptors the kRPC server may still open for
// connections that have not started a session, so that the process keeps a reserve below its
// limit (RLIMIT_NOFILE) for what has started: its sessions, the database, the agents' pipes.
//
//   kavorrpc::descriptor_budget_t budget(limits.descriptor_reserve);
//   if (budget.allows(4)) { take_on(...); budget.opened(4); } else shed(...);
//
// The process's open descriptors are counted from /proc/self/fd at most every kRecountMs (a flood
// must not cost a count at each of its connections), every kNearRecountMs once they are within
// twice the reserve of the limit, and whenever the limit has changed; in between they are the last
// count and what the server has told it opened and closed since. The reserve is the limits' one, at most a
// quarter of the limit; none without a limit or with a reserve of 0 or less.
//
// Threads: the server thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kavorrpc {

class descriptor_budget_t {
public:
    using clock_t = std::chrono::steady_clock;

    static constexpr int kRecountMs = 100;
    static constexpr int kNearRecountMs = 5;

    explicit descriptor_budget_t(int32_t reserve);

    // Whether `more` descriptors can be opened without coming within the reserve; counts again
    // as said above.
    bool allows(size_t more);
    // The server opened / closed `n` descriptors since.
    void opened(size_t n) { delta_ += static_cast<int64_t>(n); }
    void closed(size_t n) { delta_ -= static_cast<int64_t>(n); }
    // The process's descriptors as the budget sees them: open (counted, or the estimate), the
    // limit and the reserve.
    size_t open() const;
    size_t limit() const { return limit_; }
    size_t reserve() const { return reserve_; }

private:
    void count();

    const int32_t setting_;
    size_t limit_ = 0;
    size_t reserve_ = 0;
    size_t counted_ = 0;  // at the last count
    int64_t delta_ = 0;   // told since
    clock_t::time_point counted_at_{};
};

}  // namespace kavorrpc
