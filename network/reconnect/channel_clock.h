// alglib::reconnect::channel_clock_t: the clocks and the sleep of the reconnectable channel's
// time rules (the engine's attempt interval and overall time-out, the confirmation sender's
// 5000 ms deadline, the sender's unstable-connection check), behind one seam so that tests drive
// them by hand:
//
//   auto clock = alglib::reconnect::system_channel_clock();   // the real clocks
//   const uint64_t start = clock->monotonic_ms();
//   clock->sleep_ms(1000);
//
// The system clock is stateless and shared; a test clock guards its own state.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

namespace alglib {
namespace reconnect {

class channel_clock_t {
public:
    virtual ~channel_clock_t() = default;
    // Monotonic milliseconds (util::get_monotonic_time).
    virtual uint64_t monotonic_ms() = 0;
    // The 32-bit millisecond tick (util::get_tick_count); differences are taken modulo 2^32.
    virtual uint32_t tick_count() = 0;
    // Suspends the calling thread (synch::sleep_ms; an interruption point).
    virtual void sleep_ms(uint32_t ms) = 0;
};

// The process's real clocks.
boost::shared_ptr<channel_clock_t> system_channel_clock();

}  // namespace reconnect
}  // namespace alglib
