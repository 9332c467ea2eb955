/*
 * Supplies the process-wide steady clock behind timer_clock_t and the capped conversion from
 * seconds that deadlines are built with.
 */
#include "agents/framework/timer_clock.h"

#include <algorithm>

namespace KAVOR_AGENT_NAMESPACE {
namespace {

class steady_clock_t : public timer_clock_t {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                    time_point deadline) override {
        condition.wait_until(lock, deadline);
    }
};

// 3,153,600,000 seconds, about 3.2e18 ns, stays below the signed 64-bit limit of 9.2e18.
constexpr uint64_t kLongestSeconds = 100ULL * 365 * 24 * 3600;

}  // namespace

std::shared_ptr<timer_clock_t> monotonic_clock() {
    static const std::shared_ptr<timer_clock_t> clock = std::make_shared<steady_clock_t>();
    return clock;
}

std::chrono::steady_clock::duration bounded_seconds(uint64_t seconds) {
    // Capped before the cast, or UINT64_MAX would turn into -1.
    return std::chrono::seconds(static_cast<int64_t>(std::min(seconds, kLongestSeconds)));
}

}  // namespace KAVOR_AGENT_NAMESPACE
