/*
 * Stores an enabled flag and a calendar on one shared child element, reads them back, and switches
 * a calendar to a day of the month. Loading does not look at "Version"; a caller that cares calls
 * checked_version on the same element.
 */
#include "scheduler/schedule_options_form.h"

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/xml_values.h"

namespace schcalendarlib {
namespace model {
namespace structs {
namespace detail {

void save_flagged_calendar(const xmlpp::CXmlNode& node, const char* element, uint64_t version, bool enabled,
                           const CScheduleCalendar& calendar) {
    const xmlpp::CXmlNode child = xmlpp::AddChild(node, element);
    xmlpp::SetUInt64Value(child, "Version", version);
    xmlpp::SetBoolValue(child, "IsEnabled", enabled);
    // The calendar writes onto this same child, so its attributes sit beside "Version" and
    // "IsEnabled" and must not reuse those names.
    calendar.SaveToXml(child);
}

void load_flagged_calendar(const xmlpp::CXmlNode& element, bool& enabled, CScheduleCalendar& calendar) {
    // Held in a local until the calendar has loaded, since that step can throw; assigning the flag
    // last keeps the pair consistent.
    const bool read_enabled = xmlpp::GetBoolValue(element, "IsEnabled");
    calendar = CScheduleCalendar::LoadFromXml(element);
    enabled = read_enabled;
}

uint64_t checked_version(const xmlpp::CXmlNode& element, uint64_t newest, uint64_t absent) {
    if (!xmlpp::HasAttribute(element, "Version")) {
        return absent;
    }
    const uint64_t version = xmlpp::GetUInt64Value(element, "Version");
    // With `newest` 3, version 3 is returned and 4 throws. The `absent` value is returned
    // untested.
    if (version > newest) {
        throw exc::runtime_exc_t("Unknown version: [%1].", version);
    }
    return version;
}

void set_day_of_month(CScheduleCalendar& calendar, uint64_t day) {
    // A day that Set refuses leaves the week day number as it was. Every is the one number that
    // does not clear the day, so the day just stored survives the next call.
    calendar.GetDayOfMonth().Set(day);
    calendar.SetWeekDayNumber(EWeekDayNumber::Every);
}

void set_last_day_of_month(CScheduleCalendar& calendar) {
    calendar.GetDayOfMonth().SetLast();
    calendar.SetWeekDayNumber(EWeekDayNumber::Every);
}

}  // namespace detail
}  // namespace structs
}  // namespace model
}  // namespace schcalendarlib
