/*
 * Supplies the two values that the writer stamps on each record: the calling thread's hash and the
 * monotonic time.
 */
#include "CommonLib/logging/perf/perf_record.h"

#include <time.h>

#include "CommonLib/text/process_basics.h"

namespace perf {

uint32_t current_thread_hash() {
    return thread_hash_of(util::get_current_thread_id());
}

uint64_t monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying; 5 s and 7 ns give 5000000007.
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace perf
