#include "CommonLib/threads/monotonic_time.h"

#include <time.h>

namespace util {

monotonic_time_t get_monotonic_time() {
    timespec now{};
    // CLOCK_MONOTONIC cannot fail on Linux for a valid pointer.
    clock_gettime(CLOCK_MONOTONIC, &now);
    monotonic_time_t stamp;
    stamp.ms = timespec_to_ms(static_cast<uint64_t>(now.tv_sec), static_cast<uint64_t>(now.tv_nsec));
    stamp.us = timespec_to_us(static_cast<uint64_t>(now.tv_sec), static_cast<uint64_t>(now.tv_nsec));
    return stamp;
}

uint64_t get_monotonic_elapsed_ms(const monotonic_time_t& since) {
    return get_monotonic_time().ms - since.ms;
}

uint64_t get_monotonic_elapsed_sec(const monotonic_time_t& since) {
    return get_monotonic_elapsed_ms(since) / 1000;
}

uint64_t get_monotonic_elapsed_us(const monotonic_time_t& since) {
    return get_monotonic_time().us - since.us;
}

}  // namespace util
