// DateTimeEx: a UTC time paired with the local UTC offset. The schedule model, the schedule
// calendar and the job scheduler take their current time from it and turn it into local time
// as UTC plus the offset.
//
//   const DateTimeEx now = GetUtcNowWithOffset();
//   const DateTimeEx soon = now + datetime::TimeSpan::FromMinutes(10);
//   const datetime::CDateTime local = soon.GetLocalTime();
//
// A plain pair; the operations keep no state and may run on any thread.
#pragma once

#include <cstdint>
#include <ctime>

#include "CommonLib/text/datetime/date_time.h"
#include "CommonLib/text/datetime/time_span.h"

struct DateTimeEx {
    int64_t utcSeconds = 0;     // seconds since 1970-01-01 00:00:00 UTC
    int64_t offsetSeconds = 0;  // local time minus UTC

    // {0, 0} is the unset value; any pair whose UTC seconds are 0 or negative counts as unset.
    bool IsSet() const { return utcSeconds > 0; }

    // The span's seconds added to the UTC seconds, the offset kept (an unset pair too).
    DateTimeEx operator+(const datetime::TimeSpan& span) const;
    // Unset: the unset UTC value (datetime::CDateTime(true)); otherwise seconds = UTC seconds
    // + offset, nanoseconds 0, local kind. Does not fail.
    datetime::CDateTime GetLocalTime() const;
};

// The current UTC time (datetime::CDateTime::NowUtc) with the offset in force
// (datetime::get_utc_offset_seconds); {0, 0} when the time is not valid. A value that is not
// of UTC kind throws exc::runtime_exc_t "Local time instead UTC."; that and any failure after
// the time was read get the trace line "DateTimeEx: Failed to convert from UTC time."; a
// failure of NowUtc passes with its own line. The second form takes the current time as given.
DateTimeEx GetUtcNowWithOffset();
DateTimeEx GetUtcNowWithOffset(time_t now);
