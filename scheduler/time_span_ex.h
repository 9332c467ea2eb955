// TimeSpanEx: a duration of whole seconds (signed 64-bit), the span by which the schedule
// calendar's clock moves a time point, and its strftime text.
//
//   TimeSpanEx::FromMinutes(-90).TotalSeconds();   // -5400
//   TimeSpanEx(3723).ToString("%H:%M:%S");         // "01:02:03"
//
// A plain value; pure, safe in any thread.
#pragma once

#include <cstdint>
#include <string>

class TimeSpanEx {
public:
    explicit TimeSpanEx(int64_t seconds = 0) : seconds_(seconds) {}

    // count * 60 / 3600 / 86400 seconds; a product out of range wraps.
    static TimeSpanEx FromMinutes(int64_t minutes);
    static TimeSpanEx FromHours(int64_t hours);
    static TimeSpanEx FromDays(int64_t days);

    int64_t TotalSeconds() const { return seconds_; }

    bool operator<(const TimeSpanEx& other) const { return seconds_ < other.seconds_; }
    bool operator>(const TimeSpanEx& other) const { return seconds_ > other.seconds_; }
    bool operator<=(const TimeSpanEx& other) const { return seconds_ <= other.seconds_; }
    bool operator>=(const TimeSpanEx& other) const { return seconds_ >= other.seconds_; }

    // The seconds read as an instant after 1970-01-01 00:00:00 UTC, printed with strftime and
    // `format` into 256 bytes, so a span of a day or more runs into the date fields. No
    // broken-down time raises exc::runtime_exc_t "Failed to convert UNIX time to struct tm.";
    // no characters (an empty format, or 256 bytes or more) "Failed convert time span to
    // string using format [%1].".
    std::string ToString(const std::string& format) const;

private:
    int64_t seconds_;
};
