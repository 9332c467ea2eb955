// The socket performance events (ids 5377 to 5405) and io::net::SSocketPerfEventFlags, the record
// of which of them the performance log records. A socket object fills one record when it is made,
// so its I/O path tests a boolean instead of asking the log:
//
//   const io::net::SSocketPerfEventFlags perf_enabled;          // asks perf::IsEventEnabled
//   if (perf_enabled.IsEnabled(io::net::PERFSOCK_PREREAD)) perf::LogEvent(...);
//
// The record is a plain value: any thread may read it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace io {
namespace net {

// The system's names of the events, in id order.
enum socket_perf_event_t : uint32_t {
    PERFSOCK_PREREAD = 5377,
    PERFSOCK_POSTREAD = 5378,
    PERFSOCK_PREWRITE = 5379,
    PERFSOCK_POSTWRITE = 5380,
    PERFSOCK_AFTERWRITESLEEP = 5381,
    PERFSOCK_SOCKETALREADYCLOSED = 5382,
    PERFSOCK_PRESOCKETCLOSE = 5383,
    PERFSOCK_AFTERSOCKETCLOSE = 5384,
    PERFSOCK_ONSOCKETEXCEPTION = 5385,
    PERFSOCK_PRESOCKETIOCTL = 5386,
    PERFSOCK_POSTSOCKETIOCTL = 5387,
    PERFSOCK_PRESHUTDOWN = 5388,
    PERFSOCK_POSTSHUTDOWN = 5389,
    PERFSOCK_POSTACCEPT = 5390,
    PERFSOCK_ACCEPTFAILURE = 5391,
    PERFSOCK_SELECTFAILURE = 5392,
    PERFSOCK_WSAEVENTSELECT = 5393,
    PERFSOCK_SOCKETEVENTCLOSED = 5394,
    PERFSOCK_EMPTYSOCKETCREATED = 5395,
    PERFSOCK_PRECONNECT = 5396,
    PERFSOCK_POSTCONNECT = 5397,
    PERFSOCK_CONNECTFAILURE = 5398,
    PERFSOCK_POSTWSASTARTUP = 5399,
    PERFSOCK_WSACLEANUP = 5400,
    PERFSOCK_IOSERVICECREATE = 5401,
    PERFSOCK_IOSERVICECLOSE = 5402,
    PERFSOCK_HOOKWSASTARTUP = 5403,
    PERFSOCK_HOOKWSACLEANUP = 5404,
    PERFSOCK_HOOKCONNECT = 5405,
};

struct SSocketPerfEventFlags {
    static constexpr uint32_t kFirstId = PERFSOCK_PREREAD;
    static constexpr size_t kCount = PERFSOCK_HOOKCONNECT - PERFSOCK_PREREAD + 1;

    // Flag k from perf::IsEventEnabled(5377 + k), one question per id.
    SSocketPerfEventFlags();

    // The flag of `id`; false for an id outside the range.
    bool IsEnabled(uint32_t id) const {
        return id >= kFirstId && id - kFirstId < kCount && enabled[id - kFirstId];
    }

    bool enabled[kCount];
};

}  // namespace net
}  // namespace io
