// Where the schedule's local wall-clock times fall on the UTC time line. A start time is a local
// time of day, and a zone that changes its offset skips an hour of them in spring (Berlin:
// 02:00 to 02:59:59 on the last Sunday of March) and shows another hour twice in autumn; the
// job engine compares start times with the current time as instants, so that a skipped start
// is taken once, when the zone jumps, and a repeated one once, at its first occurrence.
//
//   const schedule_moment_t now = schedule_moment_of_utc(clock->wall_now());
//   if (now.utc > instant_of_local_time(nextRun)) { ... the start has come ... }
//
// The zone is the process's as the C library last read it (tzset). Pure but for that; any
// thread may call them.
#pragma once

#include <cstdint>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace schedulerlib {

// One reading of the current time: the local wall-clock time in whole seconds, as the engine
// computes its schedules on, and the UTC seconds it is the local time of. The local time alone
// does not tell which of the two 02:30 of an autumn night it is.
struct schedule_moment_t {
    boost::posix_time::ptime local;
    int64_t utc = 0;
};

// The UTC seconds at which the local wall-clock time `local` (whole seconds) occurs: the first
// of the two when the zone repeats it; when the zone skips it, the instant the zone jumps (the
// first local time after the gap: 03:00 CEST for any of 02:00 .. 02:59:59 in Berlin's spring
// night). not-a-date-time has no instant: the result is then INT64_MAX (never reached).
int64_t instant_of_local_time(const boost::posix_time::ptime& local);
// The local wall-clock time of the UTC seconds `utc` and those seconds.
schedule_moment_t schedule_moment_of_utc(int64_t utc);
// `local` with its instant_of_local_time: the moment of a local time given alone.
schedule_moment_t schedule_moment_of_local(const boost::posix_time::ptime& local);

}  // namespace schedulerlib
