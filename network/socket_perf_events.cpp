/*
 * Asks the performance log once per event id: flag 0 answers for 5377, flag 28 for 5405.
 */
#include "network/socket_perf_events.h"

#include "CommonLib/logging/perf/perf_log.h"

namespace io {
namespace net {

SSocketPerfEventFlags::SSocketPerfEventFlags() {
    for (size_t k = 0; k < kCount; ++k) {
        enabled[k] = perf::IsEventEnabled(kFirstId + static_cast<uint32_t>(k));
    }
}

}  // namespace net
}  // namespace io
