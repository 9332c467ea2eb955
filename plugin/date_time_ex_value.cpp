#include "plugin/date_time_ex_value.h"

#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/datetime/calendar_time.h"

namespace plug_common {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// The start of the day holding `seconds` (floor, so times before 1970 go back too).
int64_t StartOfDay(int64_t seconds) {
    int64_t remainder = seconds % kSecondsPerDay;
    if (remainder < 0) {
        remainder += kSecondsPerDay;
    }
    return seconds - remainder;
}

void RequireUtc(const datetime::CDateTime& time) {
    if (!time.IsUtc()) {
        throw exc::runtime_exc_t("Local time instead UTC.");
    }
}

void RequireLocal(const datetime::CDateTime& time) {
    if (!time.IsLocal()) {
        throw exc::runtime_exc_t("UTC time instead Local.");
    }
}

}  // namespace

datetime::CDateTime CDateTimeExValue::GetUtcTime() const {
    if (utcSeconds_ <= 0) {
        return datetime::CDateTime(true);
    }
    return datetime::CDateTime(static_cast<time_t>(utcSeconds_), true);
}

void CDateTimeExValue::SetFrom(const datetime::CDateTime& time) {
    utcSeconds_ = time.GetUnixTime();
    if (time.IsLocal()) {
        utcSeconds_ -= offsetSeconds_;
    }
}

void CDateTimeExValue::ResetTimeOfDay(bool inUtc) {
    if (inUtc) {
        utcSeconds_ = StartOfDay(utcSeconds_);
    } else {
        utcSeconds_ = StartOfDay(utcSeconds_ + offsetSeconds_) - offsetSeconds_;
    }
}

std::string CDateTimeExValue::ToString(const std::string& format) const {
    const datetime::CDateTime local(static_cast<time_t>(utcSeconds_ + offsetSeconds_), false);
    const datetime::CDateTime utc(static_cast<time_t>(utcSeconds_), true);
    return "[" + local.ToString(format) + "](" + utc.ToString(format) + " UTC)";
}

int64_t CDateTimeExValue::GetCurrentOffset() {
    return datetime::get_utc_offset_seconds();
}

CDateTimeExValue CDateTimeExValue::FromLocal(const datetime::CDateTime& time) {
    try {
        RequireLocal(time);
        const int64_t seconds = time.GetUnixTime();
        if (seconds == 0) {
            return CDateTimeExValue();
        }
        const int64_t offset = GetCurrentOffset();
        return CDateTimeExValue(seconds - offset, offset);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("DateTimeEx: Failed to convert from Local time.", e);
    }
}

CDateTimeExValue CDateTimeExValue::FromUtc(const datetime::CDateTime& time) {
    try {
        RequireUtc(time);
        const int64_t seconds = time.GetUnixTime();
        if (seconds == 0) {
            return CDateTimeExValue();
        }
        return CDateTimeExValue(seconds, GetCurrentOffset());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("DateTimeEx: Failed to convert from UTC time.", e);
    }
}

CDateTimeExValue CDateTimeExValue::FromUtcAndLocal(const datetime::CDateTime& utcTime,
                                                   const datetime::CDateTime& localTime) {
    try {
        RequireUtc(utcTime);
        RequireLocal(localTime);
        const int64_t utc = utcTime.GetUnixTime();
        const int64_t local = localTime.GetUnixTime();
        if (utc == 0 || local == 0) {
            return CDateTimeExValue();
        }
        return CDateTimeExValue(utc, local - utc);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("DateTimeEx: Failed to convert from times.", e);
    }
}

}  // namespace plug_common
