/*
 * Snapshots the event filter into plain flags and flushes the log after enough counted calls.
 */
#include "CommonLib/logging/perf/perf_event_switches.h"

#include "CommonLib/config/agent_options.h"
#include "CommonLib/logging/perf/perf_log.h"

namespace perf {

// Members initialise in declaration order, so read_ and write_ are set before flush_period_ tests
// them.
CPerfEventSwitches::CPerfEventSwitches()
    : seek_(IsEventEnabled(0x101)),
      read_(IsEventEnabled(0x103)),
      write_(IsEventEnabled(0x105)),
      flush_(IsEventEnabled(0x107)),
      set_size_(IsEventEnabled(0x109)),
      clone_range_(IsEventEnabled(0x10E)),
      close_(IsEventEnabled(0x205)),
      flush_period_(read_ || write_ ? CAgentOptions::Instance().GetMaxRwFlushCntr() : 0) {}

CPerfEventSwitches CPerfEventSwitches::Off() {
    return CPerfEventSwitches(off_tag_t{});
}

void CPerfFlushCounter::count(int32_t period) {
    if (period == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // With period 2, three calls raise the counter to 3 and the fourth flushes, uncounted.
    if (counter_ > period) {
        FlushPerfLog();
        counter_ = 0;
    } else {
        ++counter_;
    }
}

}  // namespace perf
