// Time points that keep the local zone's offset beside their UTC value, so one value gives
// both the UTC and the local wall-clock time:
// - DateTimeEx: the plain pair. The schedule model, the schedule calendar and the job
//   scheduler take their current time from it and turn it into local time as UTC plus the
//   offset.
// - plug_common::CDateTimeEx: the same pair as a class over util::CDateTime, with which the
//   backup-server client stamps its commands and the plug-in configuration keeps times.
//
//   const DateTimeEx now = GetUtcNowWithOffset();
//   const DateTimeEx soon = now + datetime::TimeSpan::FromMinutes(10);
//   const datetime::CDateTime local = soon.GetLocalTime();
//
//   const plug_common::CDateTimeEx stamp = plug_common::CDateTimeEx::Now();
//   stamp.GetUtcTime();    // 10:00:00
//   stamp.GetLocalTime();  // 12:00:00 in a zone at UTC+02:00
//
// Plain values; the operations keep no state and may run on any thread. The offset of "now"
// follows the process's time zone (TZ) as localtime_r sees it.
#pragma once

#include <cstdint>
#include <ctime>

#include "CommonLib/text/date_time.h"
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

// The local zone's offset from UTC at the instant `now` (Unix seconds), in seconds:
// datetime::get_utc_offset_hours * 3600.0 truncated toward zero (19800 at UTC+05:30, -12600
// at UTC-03:30); its errors pass through. The form without argument takes the current time.
int64_t GetLocalUtcOffsetSeconds(time_t now);
int64_t GetLocalUtcOffsetSeconds();

namespace plug_common {

// A time point: UTC seconds (0 or less: not set) and the offset of local time from UTC that
// applied when the value was made. Every constructor that computes an offset takes the offset
// of the moment of construction (of `now` in the forms that are given it), not that of the
// time it is given: made in winter from a summer time, it carries the winter offset.
class CDateTimeEx {
public:
    // Whether a single util::CDateTime is a UTC time or local wall-clock time.
    enum class time_kind_t { kUtc, kLocal };
    // Tag of the constructor that takes the current time.
    struct current_time_t {};
    static constexpr current_time_t kCurrentTime{};

    // Not set: UTC seconds 0, offset 0.
    CDateTimeEx() = default;
    // The two numbers as they are.
    CDateTimeEx(int64_t utcSeconds, int64_t offsetSeconds);
    // From `time` of the given kind: s = time.GetUnixTime() (0 when not valid); s = 0 gives
    // the not-set value. Otherwise the offset is the current one (that of `now`); a UTC time
    // keeps s as its UTC seconds, a local time gives s - offset.
    CDateTimeEx(const util::CDateTime& time, time_kind_t kind);
    CDateTimeEx(const util::CDateTime& time, time_kind_t kind, time_t now);
    // Both times valid and non-zero: the UTC seconds and offset = local - UTC; otherwise not
    // set.
    CDateTimeEx(const util::CDateTime& utcTime, const util::CDateTime& localTime);
    // The current time in whole seconds, as the UTC form above.
    explicit CDateTimeEx(current_time_t);
    virtual ~CDateTimeEx() = default;

    CDateTimeEx(const CDateTimeEx&) = default;
    CDateTimeEx& operator=(const CDateTimeEx&) = default;

    // The current time (util::CDateTime::Now) / the time `now`, as a UTC time.
    static CDateTimeEx Now();
    static CDateTimeEx Now(time_t now);

    // UTC seconds > 0.
    bool IsValid() const { return utcSeconds_ > 0; }
    int64_t GetUtcSeconds() const { return utcSeconds_; }
    int64_t GetOffsetSeconds() const { return offsetSeconds_; }
    // The same two numbers as the plain pair.
    DateTimeEx ToPair() const { return DateTimeEx{utcSeconds_, offsetSeconds_}; }

    // The UTC seconds / UTC seconds + offset (local wall-clock seconds), nanoseconds 0; an
    // empty util::CDateTime (seconds 0) when not set.
    util::CDateTime GetUtcTime() const;
    util::CDateTime GetLocalTime() const;

    // By the UTC seconds alone: equal seconds with other offsets are neither less nor greater.
    bool operator<(const CDateTimeEx& other) const { return utcSeconds_ < other.utcSeconds_; }
    bool operator>(const CDateTimeEx& other) const { return utcSeconds_ > other.utcSeconds_; }
    // This UTC seconds minus the other's (wrapping far out of range instead of overflowing).
    int64_t operator-(const CDateTimeEx& other) const;
    // The UTC seconds moved by `seconds` (as DateTimeEx + a span: wrapping), the offset kept.
    CDateTimeEx operator+(int64_t seconds) const;

private:
    int64_t utcSeconds_ = 0;
    int64_t offsetSeconds_ = 0;
};

}  // namespace plug_common
