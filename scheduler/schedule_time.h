// ScheduleTime: hours and minutes, either the time of day of a weekly or monthly run (hours
// 0..23) or, in a periodical calendar, the period between runs (hours 0..24). Its XML form is
// a child "Time" with "Hours" and "Minutes"; its texts are "HH:MM" and the words of a period.
//
//   ScheduleTime t = ScheduleTime::FromString("7:5");   // 07:05
//   t.ToString();                                      // "07:05"
//   ScheduleTime(1, 30).ToPeriodString();              // "1 hour 30 minutes"
//   ScheduleTime p(0, 0);
//   p.NormalisePeriod(true);                           // 24:00: a zero period is one day
//   p.Validate(true);                                  // passes; 25:00 would not
//
// Readers store any value that fits the 8-bit fields and leave the range to Validate; a value
// that does not fit raises the cast error instead of being cut to its low bits. A plain value;
// used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include <boost/optional/optional.hpp>

#include "CommonLib/streams/xml_node.h"

class ScheduleTime {
public:
    ScheduleTime() = default;
    ScheduleTime(uint8_t hours, uint8_t minutes) : hours_(hours), minutes_(minutes) {}

    // Each must fit 8 bits, else exc::CRuntimeExcWithStack "Unable to cast value from [m] to
    // [h]. Value: [%3]".
    static ScheduleTime FromHoursMinutes(uint64_t hours, uint64_t minutes);
    // The total hours (days counted in) and remaining minutes of a duration in seconds, the
    // seconds dropped; each must fit 8 bits (the cast error, "[l] to [h]"). Trace line "Failed
    // to convert from UnixTime.".
    static ScheduleTime FromUnixTime(int64_t seconds);

    uint8_t GetHours() const { return hours_; }
    uint8_t GetMinutes() const { return minutes_; }
    void SetHours(uint8_t hours) { hours_ = hours; }
    void SetMinutes(uint8_t minutes) { minutes_ = minutes; }
    // 00:00.
    void Clear() { hours_ = minutes_ = 0; }
    // Hours in the low byte, minutes in the high byte.
    uint16_t GetPacked() const { return static_cast<uint16_t>(hours_ | (minutes_ << 8)); }

    bool operator==(const ScheduleTime& other) const {
        return hours_ == other.hours_ && minutes_ == other.minutes_;
    }
    bool operator!=(const ScheduleTime& other) const { return !(*this == other); }

    // hours * 3600 + minutes * 60: seconds after midnight, or the period's length.
    uint64_t ToSeconds() const { return uint64_t{hours_} * 3600 + uint64_t{minutes_} * 60; }
    // A period of 00:00 becomes 24:00; nothing else changes.
    void NormalisePeriod(bool isPeriod);
    // A period with hours above 24 raises exc::runtime_exc_t "Wrong hours of period.", a time
    // of day with hours above 23 "Wrong hours of time."; then minutes above 59 "Wrong
    // minutes.". Trace line "Failed to validate time [%1] (schedule is periodically? [%2])."
    // with ToString and "true"/"false".
    void Validate(bool isPeriod) const;

    // "HH:MM", each field at least two digits: "07:05", "24:00".
    std::string ToString() const;
    // "%1 hour(s)" when the hours are not 0, else "%1 minute(s)"; both fields non-zero give
    // the hours, a blank and the minutes: "2 hours", "1 hour 30 minutes", "0 minutes".
    std::string ToPeriodString() const;
    // "HH:MM": exactly two parts at ':' (else exc::runtime_exc_t "Please specify the time in
    // HH:MM format"), each read with util::str_to_ulong ("Cannot convert string value to
    // unsigned integer. Given string: [%1]." without a digit) and range-tested into 8 bits
    // (the cast error, "[m] to [h]"); 25:99 is stored, 266:00 is refused. Trace line "Failed
    // to convert from string.".
    static ScheduleTime FromString(const std::string& text);

    // Appends the child "Time" with "Hours" and "Minutes" in decimal. Trace line
    // "ScheduleTime: Failed to serialize to Xml.".
    void SaveToXml(const xmlpp::CXmlNode& element) const;
    // Reads the child "Time" of `element`, or `element` itself when it has none. `isPeriod`
    // is true when that node's "Type" reads 1 as an unsigned decimal, false otherwise. With
    // "Hours" or "Minutes" present both are required ("Attribute value is not specified.
    // Attribute: [%1].") and range-tested into 8 bits (the cast error, "[m] to [h]"); with
    // neither there is no time. Trace line "ScheduleTime: Failed to deserialize from Xml
    // (safe)".
    static boost::optional<ScheduleTime> LoadFromXmlSafe(const xmlpp::CXmlNode& element, bool& isPeriod);
    // LoadFromXmlSafe, no time raising boost::bad_optional_access ("Attempted to access the
    // value of an uninitialized optional object."). Trace line "ScheduleTime: Failed to
    // deserialize from Xml".
    static ScheduleTime LoadFromXml(const xmlpp::CXmlNode& element);

private:
    uint8_t hours_ = 0;
    uint8_t minutes_ = 0;
};
