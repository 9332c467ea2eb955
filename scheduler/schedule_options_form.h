// What ActiveFullOptions and CStartJobScheduleOptions share: an enabled flag beside a schedule
// calendar, written as one child element with "Version", "IsEnabled" and the calendar on it,
// and the day-of-month setters that also make the calendar's week day number Every.
//
//   detail::save_flagged_calendar(node, "Schedule", 3, enabled_, calendar_);
//   detail::load_flagged_calendar(element, enabled_, calendar_);
//
// Each class adds its own trace lines around these.
#pragma once

#include <cstdint>

#include "CommonLib/streams/xml_node.h"
#include "scheduler/schedule_calendar.h"

namespace schcalendarlib {
namespace model {
namespace structs {
namespace detail {

// Appends the child `element` to `node` with "Version" `version`, "IsEnabled" `enabled` and
// the calendar's attributes and children.
void save_flagged_calendar(const xmlpp::CXmlNode& node, const char* element, uint64_t version, bool enabled,
                           const CScheduleCalendar& calendar);
// Reads that element's required "IsEnabled" and its calendar; neither changes on a failure.
void load_flagged_calendar(const xmlpp::CXmlNode& element, bool& enabled, CScheduleCalendar& calendar);
// The element's "Version" when present, exc::runtime_exc_t "Unknown version: [%1]." above
// `newest`; `absent` without one.
uint64_t checked_version(const xmlpp::CXmlNode& element, uint64_t newest, uint64_t absent);

// Stores day `day` (DayOfMonth::Set) / the last day, then SetWeekDayNumber(Every), which a
// calendar that is not monthly refuses with the day already stored.
void set_day_of_month(CScheduleCalendar& calendar, uint64_t day);
void set_last_day_of_month(CScheduleCalendar& calendar);

}  // namespace detail
}  // namespace structs
}  // namespace model
}  // namespace schcalendarlib
