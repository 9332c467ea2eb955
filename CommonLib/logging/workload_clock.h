// workload::IWorkloadClock: the two clocks of the workload counters, injectable so that tests
// drive busy and idle periods and purges with fixed times:
//
//   - clock time: microseconds of the real-time clock, for busy and idle periods;
//   - calendar time: UTC time of day at whole seconds, for last activities and purges.
//
// workload::real_clock() reads the system clocks; it is never destroyed and any thread may use
// it. A test clock must outlive every counter and group made with it.
#pragma once

#include <cstdint>

#include <boost/date_time/posix_time/ptime.hpp>

namespace workload {

class IWorkloadClock {
public:
    virtual ~IWorkloadClock() = default;
    // clock_gettime(CLOCK_REALTIME): seconds * 1000000 + nanoseconds / 1000.
    virtual uint64_t NowMicros() const = 0;
    // The second clock's universal time.
    virtual boost::posix_time::ptime NowCalendar() const = 0;
};

const IWorkloadClock& real_clock();

}  // namespace workload
