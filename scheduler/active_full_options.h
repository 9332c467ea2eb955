// ActiveFullOptions: on which days an active full backup runs: an enabled flag and a schedule
// calendar whose setters here give it no time of day. Its XML form is the child element
// "ActiveFullOptions" with "Version" "1", "IsEnabled" and the calendar written on it.
//
//   ActiveFullOptions options;                     // not enabled, monthly on day 1, no time
//   options.SetWeekly(WeekMask::FromString("Sun", ','));   // enabled, weekly on Sunday
//   options.IsDateOn(datetime::CDateTime::NowLocal());
//
// Setters that configure the calendar enable the options; a failing one adds its trace line
// ("ActiveFullOptions: Failed ...", at each declaration) and rethrows. A plain value; used by
// one thread at a time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include <boost/optional/optional.hpp>

#include "CommonLib/streams/xml_node.h"
#include "CommonLib/text/datetime/date_time.h"
#include "scheduler/schedule_calendar.h"

class ActiveFullOptions {
public:
    using calendar_t = schcalendarlib::model::structs::CScheduleCalendar;

    // Not enabled; monthly on day 1 of every month, without time (Reset).
    ActiveFullOptions();
    // That calendar, or without one the reset state; then the flag.
    ActiveFullOptions(bool enabled, const boost::optional<calendar_t>& calendar);

    bool operator==(const ActiveFullOptions& other) const {
        return enabled_ == other.enabled_ && calendar_ == other.calendar_;
    }
    bool operator!=(const ActiveFullOptions& other) const { return !(*this == other); }

    const calendar_t& GetCalendar() const { return calendar_; }
    bool IsEnabled() const { return enabled_; }
    bool IsDisabled() const { return !enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    void Enable() { enabled_ = true; }
    void Disable() { enabled_ = false; }

    uint32_t GetType() const { return calendar_.GetType(); }
    bool IsWeekly() const { return calendar_.IsWeekly(); }
    bool IsMonthly() const { return calendar_.IsMonthly(); }
    const WeekMask& GetWeekMask() const { return calendar_.GetWeekMask(); }
    const MonthMask& GetMonthMask() const { return calendar_.GetMonthMask(); }
    const DayOfMonth& GetDayOfMonth() const { return calendar_.GetDayOfMonth(); }
    EWeekDayNumber::type GetWeekDayNumber() const { return calendar_.GetWeekDayNumber(); }

    // The calendar's SetWeekDayNumber (with Every).
    void SetWeekDayNumber(EWeekDayNumber::type number);
    void SetEveryWeekDayNumber();
    // Stores the day (DayOfMonth::Set, 1..32 / SetLast), then the calendar's SetWeekDayNumber
    // with Every, which a calendar that is not monthly refuses, the day then already stored;
    // the flag unchanged. Trace lines "ActiveFullOptions: Failed set day [%1] of month." /
    // "ActiveFullOptions: Failed set last day of month.".
    void SetDayOfMonth(uint64_t day);
    void SetLastDayOfMonth();
    // The calendar set without a time, then enabled. Trace lines "ActiveFullOptions: Failed
    // set weekly schedule.", "ActiveFullOptions: Failed set monthly schedule.",
    // "ActiveFullOptions: Failed set monthly schedule on day [%1].".
    void SetWeekly(const WeekMask& days);
    void SetMonthly(EWeekDayNumber::type number, size_t weekDay, const MonthMask& months);
    void SetMonthlyOnDay(const DayOfMonth& day, const MonthMask& months);
    // SetWeekly on Saturday alone ("ActiveFullOptions: Failed set default weekly.");
    // SetMonthlyOnDay on day 1 of every month ("ActiveFullOptions: Failed set default
    // monthly."); SetDefaultMonthly, then not enabled ("ActiveFullOptions: Failed to reset.").
    void SetDefaultWeekly();
    void SetDefaultMonthly();
    void Reset();

    // False when not enabled, else the calendar's IsDateOn / IsTodayOn (of the instant `now`,
    // Unix seconds). Trace lines "ActiveFullOptions: Failed to check that date [%1] is on."
    // ("%Y-%m-%d %H:%M:%S") / "ActiveFullOptions: Failed to check that today is on.".
    bool IsDateOn(const datetime::CDateTime& date) const;
    bool IsTodayOn(int64_t minutes) const;
    bool IsTodayOn(int64_t minutes, time_t now) const;
    // The calendar's ToString.
    std::string ToLogString(bool shortNames) const;

    // Appends the child "ActiveFullOptions" to `node` with "Version" 1, "IsEnabled" and the
    // calendar. Trace line "ActiveFullOptions: Failed to serialize to Xml.".
    void SaveToXml(const xmlpp::CXmlNode& node) const;
    // The reset state when `node` has no child "ActiveFullOptions"; a "Version" above 1 raises
    // exc::runtime_exc_t "Unknown version: [%1]."; otherwise the required "IsEnabled" and the
    // calendar of that child. Trace line "ActiveFullOptions: Failed to deserialize from Xml.".
    static ActiveFullOptions LoadFromXml(const xmlpp::CXmlNode& node);

private:
    calendar_t calendar_;
    bool enabled_ = false;
};
