// CStartJobScheduleOptions: when a job's task starts: an enabled flag and a schedule
// calendar. The computable task keeps a copy, computes start times only while it is enabled
// and compares options to see whether a schedule changed.
//
//   CStartJobScheduleOptions options;                    // not enabled, every day at 00:30
//   options.SetPeriodically(2, 0);                       // enabled, every 2 hours
//   options.SaveToXml(task);                             // <Schedule Version="3" IsEnabled=...>
//   options.Serialize(device);                           // u32 length + that XML text
//
// Current XML form: the child element "Schedule" with "Version" "3", "IsEnabled" and the
// calendar written on it. LoadFromXml also reads three older forms (a periodical, a daily and
// a monthly one, with the flag in the parent's "Schedule" attribute). Binary form: an unsigned
// 32-bit little-endian byte count, then that many bytes of the compact XML text of a document
// whose top-level element is the current "Schedule" element.
//
// Setters that configure the calendar enable the options. Failures add a trace line with the
// class name ("CStartJobScheduleOptions: Failed set weekly schedule.", at each declaration)
// and rethrow. A plain value; used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"
#include "CommonLib/streams/xml_node.h"
#include "CommonLib/text/datetime/date_time.h"
#include "scheduler/active_full_options.h"
#include "scheduler/schedule_calendar.h"

class CStartJobScheduleOptions {
public:
    using calendar_t = schcalendarlib::model::structs::CScheduleCalendar;

    // Not enabled; weekly on every day at 00:30 (Reset).
    CStartJobScheduleOptions();
    // That calendar, or without one the reset state; then the flag.
    CStartJobScheduleOptions(bool enabled, const boost::optional<calendar_t>& calendar);
    CStartJobScheduleOptions(bool enabled, const calendar_t& calendar);
    // The active-full calendar with `time` set by CScheduleCalendar::SetTimeForType (a period
    // on a periodical calendar, else a time of day) and the active-full flag; the time's
    // errors pass.
    CStartJobScheduleOptions(const ActiveFullOptions& activeFull, const ScheduleTime& time);

    bool operator==(const CStartJobScheduleOptions& other) const {
        return enabled_ == other.enabled_ && calendar_ == other.calendar_;
    }
    bool operator!=(const CStartJobScheduleOptions& other) const { return !(*this == other); }

    const calendar_t& GetCalendar() const { return calendar_; }
    bool IsEnabled() const { return enabled_; }
    bool IsDisabled() const { return !enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    void Enable() { enabled_ = true; }
    void Disable() { enabled_ = false; }

    uint32_t GetType() const { return calendar_.GetType(); }
    bool IsWeekly() const { return calendar_.IsWeekly(); }
    bool IsMonthly() const { return calendar_.IsMonthly(); }
    bool IsPeriodically() const { return calendar_.IsPeriodically(); }
    bool IsNotWeekly() const { return !calendar_.IsWeekly(); }
    // The calendar's time; none raises boost::bad_optional_access.
    const ScheduleTime& GetTime() const { return calendar_.GetTime(); }
    const WeekMask& GetWeekMask() const { return calendar_.GetWeekMask(); }
    const MonthMask& GetMonthMask() const { return calendar_.GetMonthMask(); }
    const DayOfMonth& GetDayOfMonth() const { return calendar_.GetDayOfMonth(); }
    EWeekDayNumber::type GetWeekDayNumber() const { return calendar_.GetWeekDayNumber(); }

    // The calendar's SetWeekDayNumber (with Every).
    void SetWeekDayNumber(EWeekDayNumber::type number);
    void SetEveryWeekDayNumber();
    // Stores the day (DayOfMonth::Set, 1..32 / SetLast), then the calendar's SetWeekDayNumber
    // with Every, which a calendar that is not monthly refuses, the day then already stored;
    // the flag unchanged. Trace lines "CStartJobScheduleOptions: Failed set day [%2] of
    // month." / "CStartJobScheduleOptions: Failed set last day of month.".
    void SetDayOfMonth(uint64_t day);
    void SetLastDayOfMonth();
    // The calendar's setter with the time `hours`:`minutes`, then enabled. Trace lines
    // "CStartJobScheduleOptions: Failed set weekly schedule.", "... Failed set monthly
    // schedule.", "... Failed set monthly schedule on day [%2]." (the stored day, 32 for the
    // last), "... Failed set periodically at [%2:%3]." (plain decimal), "... Failed set
    // continuously.".
    void SetWeekly(uint8_t hours, uint8_t minutes, const WeekMask& days);
    void SetMonthly(uint8_t hours, uint8_t minutes, EWeekDayNumber::type number, size_t weekDay,
                    const MonthMask& months);
    void SetMonthlyOnDay(uint8_t hours, uint8_t minutes, const DayOfMonth& day, const MonthMask& months);
    void SetPeriodically(uint8_t hours, uint8_t minutes);
    void SetContinuously();
    // SetWeekly at 00:30 on every day ("CStartJobScheduleOptions: Failed to set default
    // weekly."); SetDefaultWeekly, then not enabled ("CStartJobScheduleOptions: Failed to
    // reset.").
    void SetDefaultWeekly();
    void Reset();

    // False when not enabled (the calendar is not asked), else the calendar's IsDateOn.
    bool IsDateOn(const datetime::CDateTime& date) const;
    // The calendar's ToString. Trace line "CStartJobScheduleOptions: Failed to convert to log
    // string.".
    std::string ToLogString(bool shortNames) const;

    // Appends the child "Schedule" to `node` with "Version" 3, "IsEnabled" and the calendar.
    // Trace line "CStartJobScheduleOptions: Failed to serialize to Xml.".
    void SaveToXml(const xmlpp::CXmlNode& node) const;
    // The default options when `node` has no child "Schedule". Else by its "Version": above 3
    // raises exc::runtime_exc_t "Unknown version: [%1]."; 0 or 3 the current form (required
    // "IsEnabled"); 2 the typed old form; 1 or none the typed old form when "Type" is there,
    // else the old daily form. The typed form's required "Type" (signed decimal, range-tested
    // into 32 bits: the cast error "[l] to [j]") picks 0 daily, 1 monthly, 2 periodical; any
    // other "Schedule type [%1] is not supported.". An old form's flag is the parent's
    // "Schedule" attribute (false when absent). Trace lines "CStartJobScheduleOptions: Failed
    // to deserialize old-formated periodically / daily / monthly options from Xml.", then
    // "CStartJobScheduleOptions: Failed to deserialize from Xml.".
    static CStartJobScheduleOptions LoadFromXml(const xmlpp::CXmlNode& node);

    // Writes the binary form with exact writes ("Failed to write value to the binary stream:
    // written less bytes (%1) than expected (%2)."); a text above 4294967295 bytes raises the
    // cast error "[m] to [j]". Trace line "CStartJobScheduleOptions: Failed to serialize.".
    void Serialize(const boost::shared_ptr<io::io_dev_t>& device) const;
    // Reads the binary form, asking the device again after a partial read until the count and
    // then the text are complete; an end of the stream before raises exc::runtime_exc_t
    // "Failed to retrieve value from the binary stream: received less bytes (%1) than expected
    // (4)." / "Failed to retrieve string from the IO device: received less bytes (%1) than
    // expected (%2)." with the bytes received. The text is held only as it arrives. Then the
    // XML document's options (LoadFromXml of the document node). Trace line
    // "CStartJobScheduleOptions: Failed to deserialize.".
    static CStartJobScheduleOptions Deserialize(const boost::shared_ptr<io::io_dev_t>& device);

private:
    bool enabled_ = false;
    calendar_t calendar_;
};
