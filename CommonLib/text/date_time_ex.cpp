#include "CommonLib/text/date_time_ex.h"

#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/datetime/calendar_time.h"

namespace {

DateTimeEx pair_of(const datetime::CDateTime& utc, time_t now) {
    try {
        if (!utc.IsUtc()) {
            throw exc::runtime_exc_t("Local time instead UTC.");
        }
        const time_t seconds = utc.GetUnixTime();
        if (seconds == 0) {
            return DateTimeEx{};
        }
        return DateTimeEx{seconds, datetime::get_utc_offset_seconds(now)};
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("DateTimeEx: Failed to convert from UTC time.", e);
    }
}

}  // namespace

DateTimeEx DateTimeEx::operator+(const datetime::TimeSpan& span) const {
    // Unsigned addition: a pair far out of range wraps instead of overflowing.
    return DateTimeEx{
        static_cast<int64_t>(static_cast<uint64_t>(utcSeconds) + static_cast<uint64_t>(span.TotalSeconds())),
        offsetSeconds};
}

datetime::CDateTime DateTimeEx::GetLocalTime() const {
    if (!IsSet()) {
        return datetime::CDateTime(true);
    }
    return datetime::CDateTime(
        static_cast<time_t>(static_cast<uint64_t>(utcSeconds) + static_cast<uint64_t>(offsetSeconds)), false);
}

DateTimeEx GetUtcNowWithOffset() {
    return GetUtcNowWithOffset(std::time(nullptr));
}

DateTimeEx GetUtcNowWithOffset(time_t now) {
    const datetime::CDateTime utc = datetime::CDateTime::NowUtc(now);
    return pair_of(utc, now);
}
