// plug_common::CDateTimeExValue: a UTC time in seconds with the zone offset at which it was
// taken (local time minus UTC), converted to and from datetime::CDateTime of either kind:
//
//   const auto value = plug_common::CDateTimeExValue::FromUtcAndLocal(utc_10h, local_12h);
//   value.GetOffsetSeconds();                       // 7200
//   value.ToString("%H:%M");                        // "[12:00](10:00 UTC)"
//
// UTC seconds of 0 or less mean "not set". A plain value; any thread. The current offset
// follows the process's time zone.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "CommonLib/text/datetime/date_time.h"

namespace plug_common {

class CDateTimeExValue {
public:
    // Not set (0, 0).
    CDateTimeExValue() = default;
    CDateTimeExValue(int64_t utcSeconds, int64_t offsetSeconds)
        : utcSeconds_(utcSeconds), offsetSeconds_(offsetSeconds) {}

    int64_t GetUtcSeconds() const { return utcSeconds_; }
    int64_t GetOffsetSeconds() const { return offsetSeconds_; }

    // By the UTC seconds only.
    bool operator<(const CDateTimeExValue& other) const { return utcSeconds_ < other.utcSeconds_; }
    bool operator>(const CDateTimeExValue& other) const { return utcSeconds_ > other.utcSeconds_; }
    std::chrono::seconds operator-(const CDateTimeExValue& other) const {
        return std::chrono::seconds(utcSeconds_ - other.utcSeconds_);
    }

    bool IsValid() const { return utcSeconds_ > 0; }
    // A UTC time of the UTC seconds; the unset UTC value when not set.
    datetime::CDateTime GetUtcTime() const;
    // The UTC seconds of `time` (a local time's seconds minus this value's offset); the offset
    // stays.
    void SetFrom(const datetime::CDateTime& time);
    // Midnight of the same day, counted in UTC or in local time (UTC seconds + offset).
    void ResetTimeOfDay(bool inUtc);
    // "[%1](%2 UTC)": the local time, then the UTC time, each printed with `format`.
    std::string ToString(const std::string& format) const;

    // The zone offset in force now, in seconds.
    static int64_t GetCurrentOffset();
    // From a local time: a UTC time fails with exc::runtime_exc_t "UTC time instead Local.",
    // any failure gets the trace line "DateTimeEx: Failed to convert from Local time.". Seconds
    // 0 give (0, 0); otherwise the offset is the current one.
    static CDateTimeExValue FromLocal(const datetime::CDateTime& time);
    // From a UTC time: a local one fails with "Local time instead UTC.", trace line
    // "DateTimeEx: Failed to convert from UTC time.". Seconds 0 give (0, 0).
    static CDateTimeExValue FromUtc(const datetime::CDateTime& time);
    // The UTC seconds and offset = local - UTC; either with seconds 0 gives (0, 0). The first
    // must be UTC ("Local time instead UTC."), the second local ("UTC time instead Local.");
    // trace line "DateTimeEx: Failed to convert from times.".
    static CDateTimeExValue FromUtcAndLocal(const datetime::CDateTime& utcTime,
                                            const datetime::CDateTime& localTime);

private:
    int64_t utcSeconds_ = 0;
    int64_t offsetSeconds_ = 0;
};

}  // namespace plug_common
