// datetime::TimeSpan: a duration of whole seconds (signed 64-bit; may be negative), the span
// that goes with datetime::CDateTime. Built from seconds, minutes, hours or days, split into
// days, hours, minutes and seconds, and printed as clock text or through strftime.
//
//   const datetime::TimeSpan span = datetime::TimeSpan::FromMinutes(90);   // 5400 s
//   span.ToClockString(":");                                              // "01:30:00"
//   const datetime::CDateTime later = now + span;
//
// A plain value; every operation works on its arguments only and may run on any thread.
// There is no equality operator.
#pragma once

#include <cstdint>
#include <string>

namespace datetime {

class CDateTime;

class TimeSpan {
public:
    explicit TimeSpan(long seconds) : seconds_(seconds) {}
    // The date-time's valid seconds (CDateTime::GetUnixTime: 0 for an invalid value).
    explicit TimeSpan(const CDateTime& time);
    static TimeSpan FromDateTime(const CDateTime& time);

    static TimeSpan FromSeconds(long seconds) { return TimeSpan(seconds); }
    // count * 60 / 3600 / 86400 seconds; the products are 64-bit and wrap without a test.
    static TimeSpan FromMinutes(int64_t minutes);
    static TimeSpan FromHours(int64_t hours);
    static TimeSpan FromDays(int64_t days);

    int64_t TotalSeconds() const { return seconds_; }
    // seconds / 60, / 3600, / 86400, truncated toward zero (-59 s is 0 minutes).
    int64_t TotalMinutes() const { return seconds_ / 60; }
    int64_t TotalHours() const { return seconds_ / 3600; }
    int64_t TotalDays() const { return seconds_ / 86400; }

    // days = s / 86400, then hours, minutes and seconds of the rest, each truncated toward zero,
    // so a negative span gives negative (or zero) parts: -3661 s is 0, -1, -1, -1.
    void Split(int64_t& days, int64_t& hours, int64_t& minutes, int64_t& seconds) const;
    // The same split with the days counted into the hours: 93784 s is 26, 3, 4.
    void SplitHours(int64_t& hours, int64_t& minutes, int64_t& seconds) const;

    bool operator<(const TimeSpan& other) const { return seconds_ < other.seconds_; }
    bool operator>(const TimeSpan& other) const { return seconds_ > other.seconds_; }
    bool operator<=(const TimeSpan& other) const { return seconds_ <= other.seconds_; }
    bool operator>=(const TimeSpan& other) const { return seconds_ >= other.seconds_; }

    // a / unit - b / unit with each quotient truncated first: the count of unit boundaries
    // crossed (86399 and 86400 with unit 86400 give -1). `unit` must not be 0.
    static int64_t DiffUnitsRaw(int64_t a, int64_t b, int64_t unit);
    // DiffUnitsRaw of the valid seconds of `a` and `b`. When one is local and the other UTC,
    // the UTC one is first brought into the local wall-clock frame by adding the current UTC
    // offset (datetime::get_utc_offset_seconds), whose errors pass through; two values of the
    // same kind are taken as they are.
    static int64_t DiffUnits(const CDateTime& a, const CDateTime& b, int64_t unit);

    // SplitHours' hours, minutes and seconds, each at least two digits zero-filled, joined by
    // `separator` as given: 3723 s with ":" is "01:02:03", 360000 s is "100:00:00", -3661 s
    // is "-1:-1:-1".
    std::string ToClockString(const std::string& separator) const;
    // strftime of the span read as an instant (gmtime of the seconds: 3723 s is
    // 1970-01-01 01:02:03) into a 256-byte buffer, so "%H:%M:%S" shows the time of day of
    // the last day only. An output of 0 bytes (empty, or 256 bytes or more) throws
    // exc::runtime_exc_t "Failed convert TimeSpan to string using format [%1]."; a failing
    // calendar conversion raises the posix::errno_exc_t of datetime::gmtime_shared.
    std::string ToString(const std::string& format) const;

private:
    int64_t seconds_;
};

}  // namespace datetime
