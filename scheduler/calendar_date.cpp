#include "scheduler/calendar_date.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include "CommonLib/errors/range_cast.h"

namespace schcalendarlib {
namespace model {

namespace {

boost::gregorian::date gregorian_of(const CDate& date) {
    uint64_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    date.GetDate(year, month, day);
    return boost::gregorian::date(range_cast<unsigned short>(year), month, day);
}

CDate with_date(const CDate& date, const boost::gregorian::date& gregorian) {
    CDate result(date);
    result.SetDate(static_cast<uint64_t>(gregorian.year()),
                   static_cast<uint8_t>(gregorian.month().as_number()),
                   static_cast<uint8_t>(gregorian.day().as_number()));
    return result;
}

}  // namespace

CDate CDate::PrevDay() const {
    return AddDays(-1);
}

CDate CDate::AddDays(int64_t days) const {
    return with_date(*this, gregorian_of(*this) + boost::gregorian::days(days));
}

CDate CDate::DateOnly() const {
    CDate result(*this);
    result.SetTime(0, 0, 0);
    return result;
}

std::string CDate::ToShortString() const {
    return ToString("%m/%d/%Y");
}

bool CDate::IsLastWeekDayOfMonth() const {
    return uint64_t{GetDay()} + 7 > GetLastDayOfMonth();
}

uint64_t CDate::GetWeekOfMonth(bool fromEnd) const {
    const uint64_t day = fromEnd ? GetLastDayOfMonth() + 1 - GetDay() : GetDay();
    return (day + 6) / 7;
}

uint64_t GetLastDayForWeekDayNumber(uint64_t year, uint8_t month, EWeekDayNumber::type number) {
    if (number == EWeekDayNumber::Every) {
        return boost::gregorian::gregorian_calendar::end_of_month_day(range_cast<unsigned short>(year),
                                                                      month);
    }
    return static_cast<uint64_t>(static_cast<int64_t>(number)) * 7;
}

namespace detail {

std::string date_text_nothrow(const datetime::CDateTime& date, const char* format) noexcept {
    try {
        return date.ToString(format);
    } catch (...) {
        return std::string();
    }
}

}  // namespace detail

}  // namespace model
}  // namespace schcalendarlib
