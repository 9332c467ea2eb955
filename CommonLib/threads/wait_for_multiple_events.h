// posix::WaitForMultipleEvents: waits until one of several manual-reset events
// (posix_manual_reset_event.h) is set. It chains a "signaller" event to each of them and
// waits on that; the signaller stays chained afterwards, so a later wait on the same events
// reuses it instead of chaining another.
//
// Thread-safety: any number of threads may wait at once, on the same events or on
// overlapping sets. A waiter never resets the shared signaller: it waits for the signaller's
// set count to change, so every waiter whose events are set wakes; none takes another's
// wake-up. Events may be set and reset from any thread meanwhile.
//
//   bool timed_out = false;
//   const int index = posix::WaitForMultipleEvents({stopped, data_ready}, 1000, timed_out);
//   // index of a set event, or -1 with timed_out true
#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/posix_manual_reset_event.h"

namespace posix {

// The lowest index of an event that is set, as soon as one is, or -1 after `timeout_ms`
// (negative: 21 days) with `timed_out` set to true (it is left alone otherwise). With no
// events it waits the whole time-out. Raises exc::runtime_exc_t "Signaller was signalled but
// no event is finished" when the signaller was set but no event is set any more (another
// thread reset it meanwhile), and the events' own failures.
int WaitForMultipleEvents(const std::vector<boost::shared_ptr<posix_manual_reset_event_t>>& events,
                          int timeout_ms, bool& timed_out);

}  // namespace posix
