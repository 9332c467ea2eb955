/*
 * Pairs an instant in UTC seconds with a local offset in seconds, so that the local wall-clock
 * time can be rebuilt later without asking for the time zone again. DateTimeEx works with the
 * datetime types, and plug_common::CDateTimeEx builds the same pair from util::CDateTime values,
 * handing addition and local time to DateTimeEx through ToPair. Creation from a zero or invalid
 * time stops before an offset is stored.
 */
#include "CommonLib/text/date_time_ex.h"

#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/datetime/calendar_time.h"

namespace {

// The offset belongs to the instant `now`, not to `utc`; GetUtcNowWithOffset passes the same
// instant for both. The UTC test sits inside the try so that its error gets the same trace as a
// failed conversion.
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
    // Adding the offset gives wall-clock seconds: 1000 with an offset of 7200 gives 8200.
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

int64_t GetLocalUtcOffsetSeconds(time_t now) {
    return datetime::get_utc_offset_seconds(now);
}

int64_t GetLocalUtcOffsetSeconds() {
    return GetLocalUtcOffsetSeconds(std::time(nullptr));
}

namespace plug_common {

namespace {

// Unsigned arithmetic: values far out of range wrap instead of overflowing.
int64_t wrapping_difference(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

}  // namespace

CDateTimeEx::CDateTimeEx(int64_t utcSeconds, int64_t offsetSeconds)
    : utcSeconds_(utcSeconds), offsetSeconds_(offsetSeconds) {}

CDateTimeEx::CDateTimeEx(const util::CDateTime& time, time_kind_t kind)
    : CDateTimeEx(time, kind, std::time(nullptr)) {}

CDateTimeEx::CDateTimeEx(const util::CDateTime& time, time_kind_t kind, time_t now) {
    const int64_t seconds = time.GetUnixTime();
    if (seconds == 0) {
        return;
    }
    offsetSeconds_ = GetLocalUtcOffsetSeconds(now);
    // A local time is brought back to UTC by taking the offset off: 10800 with offset 7200 stores
    // 3600. The offset is that of `now`, even when `time` lies in another part of the year.
    utcSeconds_ = kind == time_kind_t::kUtc ? seconds : wrapping_difference(seconds, offsetSeconds_);
}

CDateTimeEx::CDateTimeEx(const util::CDateTime& utcTime, const util::CDateTime& localTime) {
    const int64_t utc = utcTime.GetUnixTime();
    const int64_t local = localTime.GetUnixTime();
    if (utc == 0 || local == 0) {
        return;
    }
    utcSeconds_ = utc;
    // The offset is derived from the two clocks, without the time-zone setting: local 10800 and
    // UTC 3600 give 7200.
    offsetSeconds_ = wrapping_difference(local, utc);
}

CDateTimeEx::CDateTimeEx(current_time_t) : CDateTimeEx(Now()) {}

CDateTimeEx CDateTimeEx::Now() {
    return Now(util::CDateTime::Now().GetUnixTime());
}

CDateTimeEx CDateTimeEx::Now(time_t now) {
    // The one `now` serves as both the time and the instant of its offset, so the two cannot
    // straddle a daylight saving change.
    return CDateTimeEx(util::CDateTime(now), time_kind_t::kUtc, now);
}

util::CDateTime CDateTimeEx::GetUtcTime() const {
    return IsValid() ? util::CDateTime(static_cast<time_t>(utcSeconds_)) : util::CDateTime();
}

util::CDateTime CDateTimeEx::GetLocalTime() const {
    return IsValid() ? util::CDateTime(ToPair().GetLocalTime().GetUnixTime()) : util::CDateTime();
}

int64_t CDateTimeEx::operator-(const CDateTimeEx& other) const {
    // Seconds between the two instants; the offsets play no part, so equal instants from different
    // zones give 0.
    return wrapping_difference(utcSeconds_, other.utcSeconds_);
}

CDateTimeEx CDateTimeEx::operator+(int64_t seconds) const {
    // Moves the instant and keeps the offset, even if the new instant falls under a different
    // daylight saving rule.
    const DateTimeEx moved = ToPair() + datetime::TimeSpan(seconds);
    return CDateTimeEx(moved.utcSeconds, moved.offsetSeconds);
}

}  // namespace plug_common
