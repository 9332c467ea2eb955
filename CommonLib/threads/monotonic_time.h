// Monotonic time stamps for elapsed-time checks (the reconnectable channel, the packet layer,
// the buffer chain): one reading of CLOCK_MONOTONIC kept as milliseconds and microseconds, so
// a change of the wall clock never shortens or lengthens a measured interval.
//
//   const util::monotonic_time_t start = util::get_monotonic_time();
//   ...
//   if (util::get_monotonic_elapsed_ms(start) > timeout_ms) { ... }
//
// Pure readings of the clock; safe in any thread.
#pragma once

#include <cstdint>

namespace util {

// Both counts come from the same reading, each truncated.
struct monotonic_time_t {
    uint64_t ms = 0;  // seconds * 1000 + nanoseconds / 1 000 000
    uint64_t us = 0;  // seconds * 1 000 000 + nanoseconds / 1000
};

constexpr uint64_t timespec_to_ms(uint64_t seconds, uint64_t nanoseconds) {
    return seconds * 1000 + nanoseconds / 1000000;
}
constexpr uint64_t timespec_to_us(uint64_t seconds, uint64_t nanoseconds) {
    return seconds * 1000000 + nanoseconds / 1000;
}

// Now.
monotonic_time_t get_monotonic_time();
// Now minus the stamp, in milliseconds / whole seconds (of the millisecond difference,
// truncated) / microseconds. A stamp from the future (never made by get_monotonic_time)
// wraps like any unsigned difference.
uint64_t get_monotonic_elapsed_ms(const monotonic_time_t& since);
uint64_t get_monotonic_elapsed_sec(const monotonic_time_t& since);
uint64_t get_monotonic_elapsed_us(const monotonic_time_t& since);

}  // namespace util
