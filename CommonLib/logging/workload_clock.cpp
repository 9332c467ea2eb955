/*
 * Supplies the default clock of the workload counters, a stateless reader of the system clocks.
 */
#include "CommonLib/logging/workload_clock.h"

#include <time.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace workload {
namespace {

class real_clock_t : public IWorkloadClock {
public:
    uint64_t NowMicros() const override {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // Widened to 64 bits before multiplying: 2 s and 500000 ns give 2000500.
        return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
    }
    boost::posix_time::ptime NowCalendar() const override {
        return boost::posix_time::second_clock::universal_time();
    }
};

}  // namespace

const IWorkloadClock& real_clock() {
    static const real_clock_t* clock = new real_clock_t;
    return *clock;
}

}  // namespace workload
