// schcalendarlib::model::structs::CScheduleCalendar: on which days, and at what time, a
// scheduled job runs. One of four kinds (the type): 0 weekly on chosen days of the week, 1
// monthly (on the n-th or last given day of the week, or on a day of the month, in chosen
// months), 2 periodically every given period, 3 continuously.
//
//   CScheduleCalendar calendar;                          // monthly, first Monday, no time
//   calendar.SetWeekly(ScheduleTime(10, 30), WeekMask::FromString("Mon,Fri", ','));
//   calendar.ToString(false);     // "Every Monday, Friday at 10 hours 30 minutes"
//   calendar.IsDateOn(CDate(datetime::CDateTime::NowLocal()));
//   calendar.SaveToXml(scheduleElement);                 // attributes and children, no element
//
// The setters leave these shapes (the XML reader takes any combination, and every operation
// is defined on any):
//
//   kind                  setter           type  time          week days  months   number  day
//   weekly                SetWeekly        0     of day, none  given      all      Every   none
//   monthly on week day   SetMonthly       1     of day, none  that day   given    1..5    none
//   monthly on day        SetMonthlyOnDay  1     of day, none  all        given    Every   1..32
//   periodically          SetPeriodical    2     the period    all        all      Every   none
//   continuously          SetContinuous    3     none          all        all      Every   none
//
// A time of day has hours 0..23, a period 0..24 (a zero period is stored as 24:00). A setter
// tests its arguments and its time before anything changes, so a failing setter leaves the
// calendar as it was. Failing operations add their trace line (at each declaration) to the
// exception passing and rethrow it unchanged in kind. Days of week run 0 Sunday .. 6 Saturday,
// months 0 January .. 11 December. A plain value; used by one thread at a time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include <boost/optional/optional.hpp>

#include "CommonLib/streams/xml_node.h"
#include "scheduler/calendar_date.h"
#include "scheduler/day_of_month.h"
#include "scheduler/month_mask.h"
#include "scheduler/schedule_time.h"
#include "scheduler/week_day_number.h"
#include "scheduler/week_mask.h"

namespace schcalendarlib {
namespace model {
namespace structs {

class CScheduleCalendar {
public:
    static constexpr uint32_t kWeekly = 0;
    static constexpr uint32_t kMonthly = 1;
    static constexpr uint32_t kPeriodically = 2;
    static constexpr uint32_t kContinuous = 3;

    using optional_time_t = boost::optional<ScheduleTime>;

    // Monthly on the first Monday of every month, without a time (SetDefaultMonthly).
    CScheduleCalendar();
    // Type 2: SetPeriodical (no time raises exc::runtime_exc_t "Time for periodical schedule is
    // not set"); 3: SetContinuous, the rest ignored; 0: SetWeekly with `time` and `days`; 1
    // with a day of month: SetMonthlyOnDay; 1 without: the one set day of `days` ("Wrong
    // number of week days [%1] for monthly schedule" for another count) through SetMonthly;
    // any other type "Unexpected type of schedule: [%1]" (signed decimal). Trace line "Failed
    // to create schedule calendar via god constructor".
    CScheduleCalendar(uint32_t type, const optional_time_t& time, const WeekMask& days,
                      const MonthMask& months, EWeekDayNumber::type number, const DayOfMonth& day);

    // Equal types, week days, months, numbers and days of month, and both times absent or
    // both present and equal.
    bool operator==(const CScheduleCalendar& other) const;
    bool operator!=(const CScheduleCalendar& other) const { return !(*this == other); }

    uint32_t GetType() const { return type_; }
    bool IsWeekly() const { return type_ == kWeekly; }
    bool IsMonthly() const { return type_ == kMonthly; }
    bool IsPeriodically() const { return type_ == kPeriodically; }
    bool IsContinuous() const { return type_ == kContinuous; }
    // Periodical or continuous / any other type.
    bool HasNoCalendarDays() const { return type_ == kPeriodically || type_ == kContinuous; }
    bool HasCalendarDays() const { return !HasNoCalendarDays(); }

    // The time; none raises boost::bad_optional_access ("Attempted to access the value of an
    // uninitialized optional object.").
    const ScheduleTime& GetTime() const { return time_.value(); }
    bool HasTime() const { return static_cast<bool>(time_); }
    void ResetTime() { time_ = boost::none; }
    const optional_time_t& GetTimeOptional() const { return time_; }
    // The fields themselves, for reading and for change in place.
    WeekMask& GetWeekMask() { return weekMask_; }
    const WeekMask& GetWeekMask() const { return weekMask_; }
    MonthMask& GetMonthMask() { return monthMask_; }
    const MonthMask& GetMonthMask() const { return monthMask_; }
    EWeekDayNumber::type GetWeekDayNumber() const { return weekDayNumber_; }
    DayOfMonth& GetDayOfMonth() { return dayOfMonth_; }
    const DayOfMonth& GetDayOfMonth() const { return dayOfMonth_; }

    // No time removes it; otherwise a copy goes through ScheduleTime::NormalisePeriod and
    // ScheduleTime::Validate with `isPeriod` and is stored. Trace line "Failed to set time".
    void SetTime(const optional_time_t& time, bool isPeriod);
    // SetTime with `isPeriod` = the calendar is periodical. Trace line "Failed to set time"
    // (so a failure carries the line twice).
    void SetTimeForType(const optional_time_t& time);
    // Only on a monthly calendar (else exc::runtime_exc_t "Week day number may be changed only
    // for month schedule"); the number is stored untested, and any number but Every clears the
    // day of month. Trace line "Failed to set week day number".
    void SetWeekDayNumber(EWeekDayNumber::type number);
    // No time, type 3. Trace line "ScheduleCalendar: Failed to set continuous schedule.".
    void SetContinuous();
    // The period, type 2. Trace line "ScheduleCalendar: Failed to set periodical schedule.".
    void SetPeriodical(const ScheduleTime& period);
    // Type 0 on `days`. Trace line "ScheduleCalendar: Failed to set weekly schedule.".
    void SetWeekly(const optional_time_t& time, const WeekMask& days);
    // Type 1 on the `number`-th of the week day `weekDay` (0 Sunday .. 6 Saturday) in
    // `months` (which may be empty). Every raises exc::runtime_exc_t "Schedule on every day of
    // week is forbidden in monthly schedule - it is weekly schedule."; a week day outside 0..6
    // the bit vector's std::out_of_range. Trace line "ScheduleCalendar: Failed to set monthly
    // schedule.".
    void SetMonthly(const optional_time_t& time, EWeekDayNumber::type number, size_t weekDay,
                    const MonthMask& months);
    // Type 1 on `day` in `months`: a day that is not set raises exc::runtime_exc_t "Day of
    // month is not set.", no month "No one month is chosen.". Trace line "ScheduleCalendar:
    // Failed to set monthly schedule on day [%1]." (the day in decimal, 0 when not set).
    void SetMonthlyOnDay(const optional_time_t& time, const DayOfMonth& day, const MonthMask& months);
    // SetWeekly on Saturday alone. Trace line "ScheduleCalendar: Failed to set default
    // weekly.".
    void SetDefaultWeekly(const optional_time_t& time);
    // SetMonthly on the first Monday of every month. Trace line "ScheduleCalendar: Failed to
    // set default monthly.".
    void SetDefaultMonthly(const optional_time_t& time);

    // 2 when `isPeriod`; else 1 when a day of month is set or the number is not Every; else 0.
    uint32_t DeduceType(bool isPeriod) const;

    // Writes, on `element` itself, in this order: "WeekDayNumber" (EWeekDayNumber::ToString),
    // "DayOfMonth", the child "WeekMask", the child "MonthMask", the child "Time" when a time
    // is set, "Type" in decimal. No element and no version of its own. Trace line
    // "ScheduleCalendar: Failed to serialize to Xml.".
    void SaveToXml(const xmlpp::CXmlNode& element) const;
    // Reads that form: "WeekDayNumber", "DayOfMonth", "WeekMask" and "MonthMask" required, the
    // time by ScheduleTime::LoadFromXmlSafe; "Type" as a signed decimal range-tested into 32
    // bits (the cast error, "[l] to [j]") or, without it, DeduceType of the time's period
    // report. The fields are stored as read: no setter, no validation of the time or of the
    // combination. Trace line "ScheduleCalendar: Failed to deserialize from Xml.".
    static CScheduleCalendar LoadFromXml(const xmlpp::CXmlNode& element);

    // The description for log lines: "Continuously", "Every 2 hours (periodical)", "Every
    // Monday, Friday at 10 hours 30 minutes", "First Monday of every month at 3 hours", "Every
    // 15 day of months January, July", with short day and month names when `shortNames`. A
    // periodical calendar without a time raises boost::bad_optional_access, an invalid number
    // EWeekDayNumber::ToString's error.
    std::string ToString(bool shortNames) const;

    // Whether the calendar runs on the day of `date` (its time of day plays no part): always
    // for types 2 and 3; by the day of week for 0; otherwise the monthly rule (day of week,
    // day of month, week-day number, month). Trace line "ScheduleCalendar: Failed to check
    // that date [%1] is on." ("%Y-%m-%d %H:%M:%S").
    bool IsDateOn(const CDate& date) const;
    // IsDateOn of the local date of NowShiftedByMinutes(minutes) (of the instant `now`, Unix
    // seconds). Trace line "ScheduleCalendar: Failed to check that today is on.".
    bool IsTodayOn(int64_t minutes) const;
    bool IsTodayOn(int64_t minutes, time_t now) const;
    // Every: true. Else whether `date` is the number-th (1..4) or the last (5) occurrence of
    // its day of week in its month; another number raises exc::runtime_exc_t "Bad week day
    // number [%1].".
    bool IsWeekDayNumberOn(const CDate& date) const;

    // Merges `other` into this calendar and tells whether it did (this calendar's time stays):
    // into periodical or continuous from weekly or monthly never; either side weekly on every
    // day makes this weekly on every day; weekly with weekly adds the days; monthly with
    // monthly of equal day of month and number adds the months; nothing else merges. Trace line
    // "ScheduleCalendar: Failed to xor.".
    bool Xor(const CScheduleCalendar& other);

    // The latest date at or before `date` on which the calendar runs, at 00:00:00. Weekly:
    // within the week before (no day raises exc::runtime_exc_t "No days are specified.");
    // monthly: back to the first day of the same month a year earlier, the day before that
    // when nothing matches (no month: "No months are specified."); another type "Unsupported
    // schedule type [%1]". Trace line "CScheduleCalendar: Failed to calculate previous schedule
    // date from date [%1]." ("%m/%d/%Y").
    CDate GetPrevScheduleDateFromDate(const CDate& date) const;

private:
    uint32_t type_ = kMonthly;
    optional_time_t time_;
    WeekMask weekMask_;
    MonthMask monthMask_;
    EWeekDayNumber::type weekDayNumber_ = EWeekDayNumber::Every;
    DayOfMonth dayOfMonth_;
};

}  // namespace structs
}  // namespace model
}  // namespace schcalendarlib
