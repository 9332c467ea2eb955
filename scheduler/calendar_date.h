// schcalendarlib::model::CDate: the date a schedule calendar tests and finds: a
// datetime::CDateTime holding local wall-clock time, with calendar steps that keep the time of
// day and the week-of-month tests of monthly schedules.
//
//   const CDate d(datetime::CDateTime::NowLocal());
//   d.PrevDay();                  // one calendar day earlier, same time of day
//   d.AddDays(-7).DateOnly();     // a week earlier at 00:00:00
//   d.GetWeekOfMonth(false);      // 2 on the 8th to the 14th
//
// Steps go through boost.date_time's Gregorian calendar, so they work for the years 1400..9999
// (boost's own errors otherwise; a year that does not fit 16 bits raises the cast error) and
// store their result with datetime::CDateTime::SetDate (years from 1970, its errors
// otherwise). A plain value; used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "CommonLib/text/datetime/date_time.h"
#include "scheduler/week_day_number.h"

namespace schcalendarlib {
namespace model {

class CDate : public datetime::CDateTime {
public:
    using datetime::CDateTime::CDateTime;
    // An unset local value.
    CDate() : datetime::CDateTime(false) {}
    // Any date-time; the calendar reads its fields as local wall-clock time.
    CDate(const datetime::CDateTime& time) : datetime::CDateTime(time) {}  // NOLINT: implicit on purpose

    // A copy one calendar day earlier / `days` calendar days later (earlier when negative).
    CDate PrevDay() const;
    CDate AddDays(int64_t days) const;
    // A copy at 00:00:00 of the same day.
    CDate DateOnly() const;
    // The date as "%m/%d/%Y".
    std::string ToShortString() const;
    // The last occurrence of its day of week in its month (seven days later is another month).
    bool IsLastWeekDayOfMonth() const;
    // The ordinal 1..5 of its occurrence of its day of week in the month: ceil(day / 7), or
    // counted from the month's end when `fromEnd` (the last day gives 1).
    uint64_t GetWeekOfMonth(bool fromEnd) const;
    bool IsWeekOfMonth(uint64_t week, bool fromEnd) const { return GetWeekOfMonth(fromEnd) == week; }
};

// For Every, the length of the month (`month` 1..12 of `year`); for any other number, the
// number * 7. The Gregorian calendar's errors pass for a bad year or month.
uint64_t GetLastDayForWeekDayNumber(uint64_t year, uint8_t month, EWeekDayNumber::type number);

namespace detail {
// `date` printed with `format` for a trace line, "" when it cannot be printed: the text must
// not hide the failure it comes with. Never throws.
std::string date_text_nothrow(const datetime::CDateTime& date, const char* format) noexcept;
}  // namespace detail

}  // namespace model
}  // namespace schcalendarlib
