/*
 * Holds one schedule rule as a kind, an optional time, week day and month masks, a week day number
 * and a day of month, and tells which dates the rule covers. The constructors go through the kind
 * setters, which give the fields a kind does not use fixed neutral values, so that leftovers of an
 * earlier kind cannot affect later checks. LoadFromXml fills the fields directly instead and
 * deduces the kind when none is stored. IsDateOn tests a single date, while
 * GetPrevScheduleDateFromDate walks back through the days using the same masks. Errors caught on
 * the way are rethrown with a line naming the operation that failed.
 */
#include "scheduler/schedule_calendar.h"

#include <exception>
#include <vector>

#include "CommonLib/errors/format_arg.h"
#include "CommonLib/errors/from_text.h"
#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/xml_values.h"
#include "scheduler/calendar_clock.h"

namespace schcalendarlib {
namespace model {
namespace structs {

namespace {

// Indexes into WeekMask, which put Sunday at 0; the same index is expected from
// CDate::GetDayOfWeek.
constexpr size_t kSaturday = 6;
constexpr size_t kMonday = 1;

// Whether `date` is the calendar's day of month (the last day: the date's month's last day).
bool is_day_of_month(const CDate& date, const DayOfMonth& day) {
    if (!day.IsSet()) {
        return false;
    }
    // The last day follows the length of the month: in April it is the 30th, whereas a calendar
    // set to day 31 matches no April date.
    const uint64_t wanted = day.IsLast() ? date.GetLastDayOfMonth() : day.Get();
    return date.GetDay() == wanted;
}

}  // namespace

CScheduleCalendar::CScheduleCalendar() {
    // A new calendar is a valid monthly one, the first Monday of every month without a time, and
    // not an empty shell.
    SetDefaultMonthly(boost::none);
}

// The type decides which arguments count: a periodical calendar uses only the time, a continuous
// one none of them, a weekly one the time and the days. For a monthly one a set day of month wins,
// and then days and number are ignored.
CScheduleCalendar::CScheduleCalendar(uint32_t type, const optional_time_t& time, const WeekMask& days,
                                     const MonthMask& months, EWeekDayNumber::type number,
                                     const DayOfMonth& day) {
    try {
        switch (type) {
            case kPeriodically:
                if (!time) {
                    throw exc::runtime_exc_t("Time for periodical schedule is not set");
                }
                SetPeriodical(*time);
                break;
            case kContinuous:
                SetContinuous();
                break;
            case kWeekly:
                SetWeekly(time, days);
                break;
            case kMonthly:
                if (day.IsSet()) {
                    SetMonthlyOnDay(time, day, months);
                } else {
                    // SetMonthly takes a single week day index, so the mask must have exactly one
                    // day on: Monday and Friday together give a size of 2 and are refused, as is
                    // an empty mask.
                    const std::vector<int32_t> set = days.ToIndexVector();
                    if (set.size() != 1) {
                        throw exc::runtime_exc_t("Wrong number of week days [%1] for monthly schedule",
                                                 set.size());
                    }
                    SetMonthly(time, number, static_cast<size_t>(set.front()), months);
                }
                break;
            default:
                throw exc::runtime_exc_t("Unexpected type of schedule: [%1]", static_cast<int32_t>(type));
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to create schedule calendar via god constructor", e);
    }
}

// Fields that the kind does not use are compared too. Calendars made by the same kind setter still
// compare equal when their arguments agree, since the setter overwrites whatever the unused fields
// held before.
bool CScheduleCalendar::operator==(const CScheduleCalendar& other) const {
    return type_ == other.type_ && weekMask_ == other.weekMask_ && monthMask_ == other.monthMask_ &&
           weekDayNumber_ == other.weekDayNumber_ && dayOfMonth_ == other.dayOfMonth_ && time_ == other.time_;
}

void CScheduleCalendar::SetTime(const optional_time_t& time, bool isPeriod) {
    try {
        if (!time) {
            time_ = boost::none;
            return;
        }
        // Normalising and validating work on a copy, so time_ keeps its old value when either
        // throws. An absent time skips both and simply clears the field.
        ScheduleTime value = *time;
        value.NormalisePeriod(isPeriod);
        value.Validate(isPeriod);
        time_ = value;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to set time", e);
    }
}

void CScheduleCalendar::SetTimeForType(const optional_time_t& time) {
    try {
        // The current kind decides whether the value is checked as a period or as a time of day,
        // so the kind has to be right before this call.
        SetTime(time, type_ == kPeriodically);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to set time", e);
    }
}

void CScheduleCalendar::SetWeekDayNumber(EWeekDayNumber::type number) {
    try {
        if (type_ != kMonthly) {
            throw exc::runtime_exc_t("Week day number may be changed only for month schedule");
        }
        weekDayNumber_ = number;
        // A week day number and a day of month exclude each other, so choosing a number drops the
        // day. Every is no restriction and leaves a set day in place.
        if (number != EWeekDayNumber::Every) {
            dayOfMonth_.Clear();
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to set week day number", e);
    }
}

// The kind setters build the new calendar in a copy and take it over only when every step
// passed, so a failure at any step leaves this calendar as it was.

void CScheduleCalendar::SetContinuous() {
    try {
        CScheduleCalendar next(*this);
        next.time_ = boost::none;
        next.type_ = kContinuous;
        next.weekDayNumber_ = EWeekDayNumber::Every;
        next.weekMask_.SetAll(true);
        next.dayOfMonth_.Clear();
        next.monthMask_.SetAll(true);
        *this = next;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ScheduleCalendar: Failed to set continuous schedule.", e);
    }
}

void CScheduleCalendar::SetPeriodical(const ScheduleTime& period) {
    try {
        CScheduleCalendar next(*this);
        // The period flag is passed explicitly because next still has the old kind at this point;
        // SetTimeForType would apply the rules of that kind.
        next.SetTime(period, true);
        next.type_ = kPeriodically;
        next.weekDayNumber_ = EWeekDayNumber::Every;
        next.weekMask_.SetAll(true);
        next.dayOfMonth_.Clear();
        next.monthMask_.SetAll(true);
        *this = next;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ScheduleCalendar: Failed to set periodical schedule.", e);
    }
}

void CScheduleCalendar::SetWeekly(const optional_time_t& time, const WeekMask& days) {
    try {
        CScheduleCalendar next(*this);
        next.SetTime(time, false);
        next.type_ = kWeekly;
        next.weekDayNumber_ = EWeekDayNumber::Every;
        next.dayOfMonth_.Clear();
        next.monthMask_.SetAll(true);
        next.weekMask_ = days;
        *this = next;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ScheduleCalendar: Failed to set weekly schedule.", e);
    }
}

void CScheduleCalendar::SetMonthly(const optional_time_t& time, EWeekDayNumber::type number, size_t weekDay,
                                   const MonthMask& months) {
    try {
        // With Every the rule would no longer pick one week day of the month, and
        // IsWeekDayNumberOn would accept all dates.
        if (number == EWeekDayNumber::Every) {
            throw exc::runtime_exc_t(
                "Schedule on every day of week is forbidden in monthly schedule - it is weekly schedule.");
        }
        CScheduleCalendar next(*this);
        next.SetTime(time, false);
        next.type_ = kMonthly;
        next.dayOfMonth_.Clear();
        // Cleared first so that weekDay ends up as the only day on, whatever days the previous
        // kind had left in the mask.
        next.weekMask_.SetAll(false);
        // Works only after type_ has become kMonthly, since SetWeekDayNumber refuses the other
        // kinds.
        next.SetWeekDayNumber(number);
        next.weekMask_.Set(weekDay, true);
        next.monthMask_ = months;
        *this = next;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ScheduleCalendar: Failed to set monthly schedule.", e);
    }
}

void CScheduleCalendar::SetMonthlyOnDay(const optional_time_t& time, const DayOfMonth& day,
                                        const MonthMask& months) {
    try {
        if (!day.IsSet()) {
            throw exc::runtime_exc_t("Day of month is not set.");
        }
        if (months.IsNoneOn()) {
            throw exc::runtime_exc_t("No one month is chosen.");
        }
        CScheduleCalendar next(*this);
        next.SetTime(time, false);
        next.type_ = kMonthly;
        next.weekDayNumber_ = EWeekDayNumber::Every;
        // IsDateOn requires the week day and the day of month to match together, so all week days
        // must be on for the 15th to count whichever week day it falls on.
        next.weekMask_.SetAll(true);
        next.dayOfMonth_ = day;
        next.monthMask_ = months;
        *this = next;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ScheduleCalendar: Failed to set monthly schedule on day [%1].",
                                to_text(day.Get()), e);
    }
}

void CScheduleCalendar::SetDefaultWeekly(const optional_time_t& time) {
    try {
        WeekMask saturday(false);
        saturday.Set(kSaturday, true);
        SetWeekly(time, saturday);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ScheduleCalendar: Failed to set default weekly.", e);
    }
}

void CScheduleCalendar::SetDefaultMonthly(const optional_time_t& time) {
    try {
        SetMonthly(time, EWeekDayNumber::First, kMonday, MonthMask(true));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ScheduleCalendar: Failed to set default monthly.", e);
    }
}

// Deduces the kind from fields that are already loaded, so it has to run after them. A week day
// number of First gives a monthly calendar; Every without a day of month gives a weekly one. It
// never returns kContinuous.
uint32_t CScheduleCalendar::DeduceType(bool isPeriod) const {
    if (isPeriod) {
        return kPeriodically;
    }
    return dayOfMonth_.IsSet() || weekDayNumber_ != EWeekDayNumber::Every ? kMonthly : kWeekly;
}

void CScheduleCalendar::SaveToXml(const xmlpp::CXmlNode& element) const {
    try {
        xmlpp::SetAttributeValue(element, "WeekDayNumber", EWeekDayNumber::ToString(weekDayNumber_));
        dayOfMonth_.SaveToXml(element);
        weekMask_.SaveToXml(element);
        monthMask_.SaveToXml(element);
        if (time_) {
            time_->SaveToXml(element);
        }
        // Storing the kind is what lets a continuous calendar be recognised on reading, as
        // DeduceType cannot tell it from the other fields.
        xmlpp::SetUInt64Value(element, "Type", type_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ScheduleCalendar: Failed to serialize to Xml.", e);
    }
}

CScheduleCalendar CScheduleCalendar::LoadFromXml(const xmlpp::CXmlNode& element) {
    try {
        CScheduleCalendar calendar;
        calendar.weekDayNumber_ =
            EWeekDayNumber::FromString(xmlpp::GetAttributeValue(element, "WeekDayNumber"));
        calendar.dayOfMonth_ = DayOfMonth::LoadFromXml(element);
        calendar.weekMask_ = WeekMask::LoadFromXml(element);
        calendar.monthMask_ = MonthMask::LoadFromXml(element);
        bool isPeriod = false;
        // isPeriod is filled by the time reader and matters only for the deduction below; a stored
        // Type takes precedence over it.
        calendar.time_ = ScheduleTime::LoadFromXmlSafe(element, isPeriod);
        if (xmlpp::HasAttribute(element, "Type")) {
            long type = 0;
            from_text(xmlpp::GetAttributeValue(element, "Type"), type);
            calendar.type_ = range_cast<uint32_t>(type);
        } else {
            calendar.type_ = calendar.DeduceType(isPeriod);
        }
        return calendar;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ScheduleCalendar: Failed to deserialize from Xml.", e);
    }
}

// Builds the text from four parts: number, days, months and time. A calendar for the last day,
// with all months on and no time, gives the text of its number followed by "last day of every
// month".
std::string CScheduleCalendar::ToString(bool shortNames) const {
    if (type_ == kContinuous) {
        return "Continuously";
    }
    if (type_ == kPeriodically) {
        // value() throws when a periodical calendar has no time, so no text with an empty interval
        // is produced.
        return format_positional("Every %1 (periodical)", time_.value().ToPeriodString());
    }
    const std::string number = EWeekDayNumber::ToString(weekDayNumber_);
    std::string days;
    if (dayOfMonth_.IsLast()) {
        days = "last day";
    } else if (dayOfMonth_.IsSet()) {
        days = format_positional("%1 day", to_text(dayOfMonth_.Get()));
    } else if (weekMask_.IsAllOn()) {
        // A full mask with a number other than Every arises when SetWeekDayNumber is applied to a
        // day-of-month calendar: the day is cleared and all week days stay on.
        days = weekDayNumber_ == EWeekDayNumber::Every ? "day" : "all week days";
    } else {
        days = weekMask_.ToString(", ", shortNames);
    }
    std::string months;
    // Weekly calendars show no months because IsDateOn does not look at the month mask for them.
    if (type_ == kMonthly) {
        if (monthMask_.IsAllOn()) {
            months = " of every month";
        } else if (!monthMask_.IsNoneOn()) {
            months = format_positional(" of months %1", monthMask_.ToString(", ", shortNames));
        }
    }
    const std::string at = time_ ? format_positional(" at %1", time_->ToPeriodString()) : std::string();
    return format_positional("%1 %2%3%4", number, days, months, at);
}

// Tells whether the date is the wanted occurrence of its own week day within its month. It does
// not look at weekMask_, so callers test the mask first.
bool CScheduleCalendar::IsWeekDayNumberOn(const CDate& date) const {
    if (weekDayNumber_ == EWeekDayNumber::Every) {
        return true;
    }
    // The list must be in ascending order for the position checks below. For the 15th of a 31-day
    // month it is 1, 8, 15, 22, 29, so the date matches Third, and Last would match only the 29th.
    const std::vector<uint64_t> days = date.GetDaysOfMonthByDayOfWeek(date.GetDayOfWeek());
    const uint64_t day = date.GetDay();
    switch (weekDayNumber_) {
        case EWeekDayNumber::First:
        case EWeekDayNumber::Second:
        case EWeekDayNumber::Third:
        case EWeekDayNumber::Fourth: {
            // The enumerator's value serves as a position counted from 1, so First to Fourth must
            // keep the values 1 to 4.
            const size_t position = static_cast<size_t>(weekDayNumber_);
            return days.size() >= position && days[position - 1] == day;
        }
        case EWeekDayNumber::Last:
            return !days.empty() && days.back() == day;
        default:
            throw exc::runtime_exc_t("Bad week day number [%1].", static_cast<int32_t>(weekDayNumber_));
    }
}

bool CScheduleCalendar::IsDateOn(const CDate& date) const {
    try {
        if (HasNoCalendarDays()) {
            return true;
        }
        const bool dayOfWeekOn = weekMask_.IsOn(static_cast<size_t>(date.GetDayOfWeek()));
        if (type_ == kWeekly) {
            return dayOfWeekOn;
        }
        if (!dayOfWeekOn) {
            return false;
        }
        // The day is tested only when set, because is_day_of_month returns false for an unset day
        // and would rule out calendars that go by week day number.
        if (dayOfMonth_.IsSet() && !is_day_of_month(date, dayOfMonth_)) {
            return false;
        }
        if (!IsWeekDayNumberOn(date)) {
            return false;
        }
        // The month goes straight in as a mask index, so it has to count from 0 for January.
        return monthMask_.IsOn(static_cast<size_t>(date.GetMonth()));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ScheduleCalendar: Failed to check that date [%1] is on.",
                                detail::date_text_nothrow(date, "%Y-%m-%d %H:%M:%S"), e);
    }
}

bool CScheduleCalendar::IsTodayOn(int64_t minutes) const {
    return IsTodayOn(minutes, std::time(nullptr));
}

bool CScheduleCalendar::IsTodayOn(int64_t minutes, time_t now) const {
    try {
        // The shift is applied before the local date is taken, so one that crosses midnight tests
        // the neighbouring day; 60 minutes can be enough at 23:30 or at 00:30.
        return IsDateOn(CDate(NowShiftedByMinutes(minutes, now).GetLocalTime()));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ScheduleCalendar: Failed to check that today is on.", e);
    }
}

// Joins masks as a union: weekly on Monday and Wednesday with weekly on Wednesday and Friday gives
// Monday, Wednesday and Friday. The time stays this calendar's own, and the other's time plays no
// part. A false result leaves this calendar unchanged.
bool CScheduleCalendar::Xor(const CScheduleCalendar& other) {
    try {
        const bool otherHasDays = other.type_ == kWeekly || other.type_ == kMonthly;
        const bool thisHasDays = type_ == kWeekly || type_ == kMonthly;
        // A periodical or continuous calendar has no day rule into which the other's days could be
        // merged.
        if (otherHasDays && !thisHasDays) {
            return false;
        }
        // A weekly calendar with all days on already covers whatever a weekly or monthly one can
        // add, so the result is that calendar. If this one was monthly, SetWeekly also resets its
        // week day number, day of month and months.
        if ((type_ == kWeekly && weekMask_.IsAllOn()) ||
            (other.type_ == kWeekly && other.weekMask_.IsAllOn() && thisHasDays)) {
            SetWeekly(time_, WeekMask(true));
            return true;
        }
        if (type_ == kWeekly && other.type_ == kWeekly) {
            for (size_t day = 0; day < 7; ++day) {
                if (other.weekMask_.IsOn(day)) {
                    weekMask_.Set(day, true);
                }
            }
            return true;
        }
        if (type_ == kMonthly && other.type_ == kMonthly && dayOfMonth_ == other.dayOfMonth_ &&
            weekDayNumber_ == other.weekDayNumber_) {
            for (size_t month = 0; month < 12; ++month) {
                if (other.monthMask_.IsOn(month)) {
                    monthMask_.Set(month, true);
                }
            }
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ScheduleCalendar: Failed to xor.", e);
    }
}

// Finds the latest scheduled date at or before the given one, which itself counts, and returns it
// without the time of day. Only weekly and monthly calendars are supported; the other kinds end in
// the throw at the bottom.
CDate CScheduleCalendar::GetPrevScheduleDateFromDate(const CDate& date) const {
    try {
        if (type_ == kWeekly) {
            if (weekMask_.IsNoneOn()) {
                throw exc::runtime_exc_t("No days are specified.");
            }
            // A week back is enough: with at least one day on, one of the seven dates ending at
            // the given one matches. The empty mask is refused above because no date could match
            // it.
            const CDate start = date.AddDays(-7);
            CDate candidate = date;
            while (start <= candidate) {
                if (weekMask_.IsOn(static_cast<size_t>(candidate.GetDayOfWeek()))) {
                    return candidate.DateOnly();
                }
                candidate = candidate.PrevDay();
            }
            return candidate.DateOnly();
        }
        if (type_ == kMonthly) {
            if (monthMask_.IsNoneOn()) {
                throw exc::runtime_exc_t("No months are specified.");
            }
            uint64_t year = 0;
            uint8_t month = 0;
            uint8_t day = 0;
            date.GetDate(year, month, day);
            CDate start = date;
            // The search reaches back to the first of the same month a year earlier: from 20 May
            // 2024 to 1 May 2023. Day 1 exists in every month, so starting from 29 February also
            // gives a valid date.
            start.SetDate(year - 1, month, 1);
            CDate candidate = date;
            while (start <= candidate) {
                if (!monthMask_.IsOn(static_cast<size_t>(candidate.GetMonth()))) {
                    // Skips a month that is off in one step by going to its first day and then one
                    // day further back. From 17 March 2024 it adds 1 - 17 = -16 days to reach 1
                    // March, then steps to 29 February. The cast keeps the difference signed.
                    candidate = candidate.AddDays(1 - static_cast<int64_t>(candidate.GetDay())).PrevDay();
                    continue;
                }
                bool dayMatches = false;
                // Filters by week day first. For a day-of-month calendar made by SetMonthlyOnDay
                // the mask is full and lets each date through to the day check.
                if (weekMask_.IsOn(static_cast<size_t>(candidate.GetDayOfWeek()))) {
                    if (weekDayNumber_ == EWeekDayNumber::Last) {
                        dayMatches = candidate.IsLastWeekDayOfMonth();
                    } else if (weekDayNumber_ == EWeekDayNumber::Every) {
                        dayMatches = is_day_of_month(candidate, dayOfMonth_);
                    } else {
                        dayMatches = IsWeekDayNumberOn(candidate);
                    }
                }
                if (dayMatches) {
                    return candidate.DateOnly();
                }
                candidate = candidate.PrevDay();
            }
            // A result before start means that nothing matched in the window: for day 31 with only
            // April on, a search from 20 May 2024 ends at 30 April 2023, which is not a scheduled
            // date.
            return start.PrevDay().DateOnly();
        }
        throw exc::runtime_exc_t("Unsupported schedule type [%1]", type_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to calculate previous schedule date from date [%2].",
                                "CScheduleCalendar", detail::date_text_nothrow(date, "%m/%d/%Y"), e);
    }
}

}  // namespace structs
}  // namespace model
}  // namespace schcalendarlib
