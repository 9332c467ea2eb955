/*
 * Keeps a date-time as one count of seconds and derives the calendar fields from it on demand.
 * Setters break the count down with gmtime_shared, check the arguments, replace some fields and
 * convert back, assigning the count last so that a throw leaves the value as it was. Weekday and
 * month-length queries go through GetDate and month_info to a boost.gregorian date. Comparisons
 * and span arithmetic go through valid_seconds instead, which turns an invalid count into 0.
 * Nested calls each add their own trace line, so one failure can carry several.
 */
#include "CommonLib/text/datetime/date_time.h"

#include <exception>

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/calendar_time.h"
#include "CommonLib/text/datetime/calendar_time.h"
#include "CommonLib/text/datetime/time_span.h"

namespace datetime {
namespace {

constexpr uint64_t kMaxYear = 292277026596ull;
constexpr unsigned kMaxNanoseconds = 999999999u;

// The date of the value's broken-down time as a boost.gregorian date.
boost::gregorian::date month_info(const CDateTime& time) {
    try {
        uint64_t year = 0;
        uint8_t month = 0;
        uint8_t day = 0;
        time.GetDate(year, month, day);
        // The checked cast matters because boost's year is built from 16 bits: 67559 would
        // otherwise narrow to 2023 and pass for a real date.
        return boost::gregorian::date(range_cast<unsigned short>(year), month, day);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("CDateTime: Failed to get month info.", e);
    }
}

}  // namespace

CDateTime::CDateTime(bool utc) : seconds_(0), nanoseconds_(0), utc_(utc) {}

CDateTime::CDateTime(time_t seconds, bool utc) : seconds_(seconds), nanoseconds_(0), utc_(utc) {}

CDateTime::CDateTime(time_t seconds, unsigned nanoseconds, bool utc)
    : seconds_(seconds), nanoseconds_(nanoseconds), utc_(utc) {
    if (nanoseconds > kMaxNanoseconds) {
        throw exc::runtime_exc_t(
            "Unable to create CDateTime object: nanoseconds limit exceeded. Time: [{}], nanoseconds: [{}]",
            seconds_, nanoseconds);
    }
}

CDateTime::CDateTime(const SYSTEMTIME& time, bool utc) : seconds_(0), nanoseconds_(0), utc_(utc) {
    struct tm record {};
    // `struct tm` counts years from 1900 and months from 0. Fields of 0 are normalised backwards:
    // month 0 of 2021 becomes December 2020, and an all-zero SYSTEMTIME lands before year 0, which
    // IsValid rejects.
    record.tm_year = static_cast<int>(time.wYear) - 1900;
    record.tm_mon = static_cast<int>(time.wMonth) - 1;
    record.tm_mday = time.wDay;
    record.tm_hour = time.wHour;
    record.tm_min = time.wMinute;
    record.tm_sec = time.wSecond;
    record.tm_isdst = -1;
    // 16-bit fields keep the year far inside timegm's range, so it cannot fail here.
    seconds_ = ::timegm(&record);
    // Tested after the seconds are computed because the message prints them. The limit also keeps
    // the product below in range: 999 * 1000000 = 999000000.
    if (time.wMilliseconds >= 1000) {
        throw exc::runtime_exc_t(
            "Unable to create CDateTime object: milliseconds limit exceeded. Time: [{}], milliseconds: [{}]",
            seconds_, time.wMilliseconds);
    }
    nanoseconds_ = static_cast<uint32_t>(time.wMilliseconds) * 1000000u;
}

CDateTime CDateTime::NowUtc() {
    return NowUtc(std::time(nullptr));
}

CDateTime CDateTime::NowUtc(time_t now) {
    try {
        const boost::shared_ptr<struct tm> record = gmtime_shared(now);
        return CDateTime(::timegm(record.get()), true);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("CDateTime: Failed to get current UTC time.", e);
    }
}

CDateTime CDateTime::NowLocal() {
    return NowLocal(std::time(nullptr));
}

CDateTime CDateTime::NowLocal(time_t now) {
    try {
        const boost::shared_ptr<struct tm> record = detail::localtime_required(now);
        // Reading the local fields with timegm stores the wall clock as if it were UTC: at
        // UTC+02:00 the result is `now` + 7200. Using mktime here would undo the shift and give
        // `now` back.
        return CDateTime(::timegm(record.get()), false);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("CDateTime: Failed to get current Local time.", e);
    }
}

CDateTime CDateTime::MaxValue(bool utc, bool dateOnly) {
    // 2147472000 is 24855 whole days of 86400 seconds, so the date-only value falls on midnight;
    // the other is 11647 seconds later.
    return CDateTime(static_cast<time_t>(dateOnly ? 2147472000 : 2147483647), utc);
}

bool CDateTime::IsValid() const {
    // The epoch itself therefore cannot be told from an unset value.
    if (seconds_ == 0) {
        return false;
    }
    // Comparisons test validity on every call: no heap record here.
    struct tm record;
    // This throws when the conversion fails, so the comparisons, GetUnixTime and span arithmetic
    // can throw too.
    detail::gmtime_required(seconds_, record);
    // `tm_year` counts from 1900, so -1 second (1969, `tm_year` 69) is valid, while a date in 1899
    // gives -1 and is not.
    return record.tm_year >= 0 && record.tm_mon >= 0 && record.tm_mday >= 1;
}

time_t CDateTime::GetUnixTime() const {
    return valid_seconds();
}

time_t CDateTime::valid_seconds() const {
    return IsValid() ? seconds_ : 0;
}

bool CDateTime::operator==(const CDateTime& other) const {
    // Invalid seconds compare as 0, so a value in 1899 equals an unset one if the nanoseconds
    // match. The nanoseconds are compared as stored, even for an invalid value.
    return valid_seconds() == other.valid_seconds() && nanoseconds_ == other.nanoseconds_;
}

bool CDateTime::operator!=(const CDateTime& other) const {
    return !(*this == other);
}

bool CDateTime::operator<(const CDateTime& other) const {
    const time_t mine = valid_seconds();
    const time_t theirs = other.valid_seconds();
    // Nanoseconds decide only when the valid seconds tie. The other three orderings are built from
    // this operator, so a change here reaches them as well.
    return mine < theirs || (mine == theirs && nanoseconds_ < other.nanoseconds_);
}

bool CDateTime::operator<=(const CDateTime& other) const {
    return !(other < *this);
}

bool CDateTime::operator>(const CDateTime& other) const {
    return other < *this;
}

bool CDateTime::operator>=(const CDateTime& other) const {
    return !(*this < other);
}

// Spans come from configured counts that may be absurd; the sum wraps modulo 2^64, as the
// span factories do, instead of overflowing a signed 64-bit value.
CDateTime CDateTime::operator+(const TimeSpan& span) const {
    // An unset value counts from 0: adding 60 seconds gives 1970-01-01 00:01:00, which is a valid
    // time.
    const uint64_t sum = static_cast<uint64_t>(valid_seconds()) + static_cast<uint64_t>(span.TotalSeconds());
    return CDateTime(static_cast<time_t>(sum), nanoseconds_, utc_);
}

CDateTime CDateTime::operator-(const TimeSpan& span) const {
    // A negative span works through the same wrapping: 100 minus -50 comes out as 150.
    const uint64_t difference =
        static_cast<uint64_t>(valid_seconds()) - static_cast<uint64_t>(span.TotalSeconds());
    return CDateTime(static_cast<time_t>(difference), nanoseconds_, utc_);
}

void CDateTime::SetTime(uint8_t hours, uint8_t minutes, uint8_t seconds) {
    try {
        // Starts from the raw seconds, so an unset value is treated as 1970-01-01: setting
        // 03:00:00 gives 10800, but setting 00:00:00 gives 0 and the value stays unset.
        boost::shared_ptr<struct tm> record = gmtime_shared(seconds_);
        if (hours > 23) {
            throw exc::runtime_exc_t("Incorrect value of Hours: [%1].", hours);
        }
        if (minutes > 59) {
            throw exc::runtime_exc_t("Incorrect value of Minutes: [%1].", minutes);
        }
        // 60 is let through and carried over by the conversion, so 23:59:60 moves the value to
        // midnight of the next day.
        if (seconds > 60) {
            throw exc::runtime_exc_t("Incorrect value of Seconds: [%1].", seconds);
        }
        record->tm_hour = hours;
        record->tm_min = minutes;
        record->tm_sec = seconds;
        seconds_ = util::timegm_exact(*record);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("CDateTime: Failed to set time.", e);
    }
}

void CDateTime::SetDate(uint64_t year, uint8_t month, uint8_t day) {
    try {
        boost::shared_ptr<struct tm> record = gmtime_shared(seconds_);
        if (year < 1970 || year > kMaxYear) {
            throw exc::runtime_exc_t("Incorrect value of Year: [%1]. Maximum possible value: [%2].", year,
                                     kMaxYear);
        }
        // The real upper limit for the year is here: 3000000000 passes the check above but does
        // not fit an int, so the cast throws.
        const int full_year = range_cast<int>(year);
        if (month < 1 || month > 12) {
            throw exc::runtime_exc_t("Incorrect value of Month: [%1].", month);
        }
        if (day < 1 || day > 31) {
            throw exc::runtime_exc_t("Incorrect value of Day: [%1].", day);
        }
        // Only the date fields are replaced; hour, minute and second stay as gmtime_shared filled
        // them, which keeps the time of day.
        record->tm_year = full_year - 1900;
        record->tm_mon = month - 1;
        record->tm_mday = day;
        seconds_ = util::timegm_exact(*record);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("CDateTime: Failed to set date.", e);
    }
}

void CDateTime::GetDate(uint64_t& year, uint8_t& month, uint8_t& day) const {
    try {
        const boost::shared_ptr<struct tm> record = gmtime_shared(seconds_);
        // A year before 0 must not wrap into a huge unsigned year.
        const uint64_t y = range_cast<uint64_t>(static_cast<int64_t>(record->tm_year) + 1900);
        const uint8_t m = range_cast<uint8_t>(record->tm_mon + 1);
        const uint8_t d = range_cast<uint8_t>(record->tm_mday);
        // The outputs are written after all three casts have passed, so a failure leaves the
        // caller's variables untouched.
        year = y;
        month = m;
        day = d;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("CDateTime: Failed to get date.", e);
    }
}

uint8_t CDateTime::GetMonthNumber() const {
    try {
        const boost::shared_ptr<struct tm> record = gmtime_shared(seconds_);
        return range_cast<uint8_t>(record->tm_mon + 1);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("CDateTime: Failed to get month.", e);
    }
}

Month CDateTime::GetMonth() const {
    try {
        const int zero_based = static_cast<int>(GetMonthNumber()) - 1;
        // Guards the enum cast below, which would accept a number that names no month.
        if (zero_based < 0 || zero_based > 11) {
            throw exc::runtime_exc_t("Wrong month [%1].", zero_based);
        }
        return static_cast<Month::Value>(zero_based);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("CDateTime: Failed to get current month.", e);
    }
}

uint8_t CDateTime::GetDay() const {
    try {
        const boost::shared_ptr<struct tm> record = gmtime_shared(seconds_);
        return range_cast<uint8_t>(record->tm_mday);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("CDateTime: Failed to get day.", e);
    }
}

DayOfWeek CDateTime::GetDayOfWeek() const {
    try {
        const boost::gregorian::date date = month_info(*this);
        // Boost numbers the days from Sunday = 0 to Saturday = 6, the same order as DayOfWeek, so
        // the number converts directly.
        return static_cast<DayOfWeek::Value>(date.day_of_week().as_number());
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("CDateTime: Failed to get today's day of week.", e);
    }
}

uint64_t CDateTime::GetLastDayOfMonth() const {
    try {
        const boost::gregorian::date date = month_info(*this);
        // Boost knows leap years: any date in February 2024 gives 29.
        return date.end_of_month().day();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("CDateTime: Failed to get last day number for current month.", e);
    }
}

std::vector<uint64_t> CDateTime::GetDaysOfMonthByDayOfWeek(DayOfWeek day) const {
    try {
        const boost::gregorian::date date = month_info(*this);
        const boost::gregorian::date first(date.year(), date.month(), 1);
        // Monday = 1 .. Sunday = 7 for both, so the first match is found without wrapping.
        int64_t f = first.day_of_week().as_number();
        if (f == 0) {
            f = 7;
        }
        int64_t w = static_cast<int>(static_cast<DayOfWeek::Value>(day));
        if (w == 0) {
            w = 7;
        }
        // `d` becomes the first day of the month that falls on weekday `w`. If the 1st is a
        // Wednesday (f = 3), Friday (w = 5) gives 1 + 5 - 3 = 3, Monday (w = 1) gives 8 + 1 - 3 =
        // 6, and Wednesday keeps 1.
        int64_t d = 1;
        if (f < w) {
            d = 1 + w - f;
        } else if (f > w) {
            d = 8 + w - f;
        }
        // Weekdays 0..6 give 1..7 already. A lower start is raised by whole weeks into that range,
        // which keeps the weekday: -3 becomes 4, and 0 becomes 7.
        if (d < 1) {
            d += (7 - d) / 7 * 7;  // an argument outside 0..6: start inside the month
        }
        const int64_t last = date.end_of_month().day();
        std::vector<uint64_t> days;
        // Starting at 6 in a 30-day month yields 6, 13, 20, 27; starting at 1 also yields a fifth
        // day, 29.
        for (; d <= last; d += 7) {
            days.push_back(static_cast<uint64_t>(d));
        }
        return days;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("CDateTime: Failed to get days of month by day of week.", e);
    }
}

}  // namespace datetime
