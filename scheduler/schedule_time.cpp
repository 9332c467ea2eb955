/*
 * Converts a time of day or a period between numbers, seconds, "HH:MM" text and XML. The
 * conversions only make sure that hours and minutes fit in 8 bits, so "99:99" converts without
 * error. Whether the value makes sense depends on its use, so Validate tests that separately,
 * given the same period flag as NormalisePeriod, which runs first.
 */
#include "scheduler/schedule_time.h"

#include <exception>
#include <vector>

#include "CommonLib/errors/format_arg.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/xml_values.h"
#include "CommonLib/text/datetime/time_span.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/string_split.h"

namespace {

std::string two_digits(uint8_t value) {
    // Pads only: 5 becomes "05", while 123 stays "123", so values out of range still print in
    // full.
    std::string text = to_text(value);
    return text.size() < 2 ? "0" + text : text;
}

std::string counted(uint8_t value, const char* one, const char* many) {
    // Zero takes the plural form, as in "0 minutes".
    return format_message(value == 1 ? one : many, to_text(value));
}

}  // namespace

ScheduleTime ScheduleTime::FromHoursMinutes(uint64_t hours, uint64_t minutes) {
    // range_cast throws for 256 instead of wrapping it to 0; 24 to 255 pass here and are left to
    // Validate.
    return ScheduleTime(range_cast<uint8_t>(hours), range_cast<uint8_t>(minutes));
}

ScheduleTime ScheduleTime::FromUnixTime(int64_t seconds) {
    try {
        int64_t hours = 0;
        int64_t minutes = 0;
        int64_t rest = 0;
        datetime::TimeSpan(seconds).SplitHours(hours, minutes, rest);
        // The seconds left over are dropped, so 5430 seconds give 01:30. Too large an hour count
        // fails in the cast.
        return ScheduleTime(range_cast<uint8_t>(hours), range_cast<uint8_t>(minutes));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to convert from UnixTime.", e);
    }
}

void ScheduleTime::NormalisePeriod(bool isPeriod) {
    // Only a period of exactly 00:00 changes, to 24:00. A period of 00:30 and a midnight time of
    // day stay as they are.
    if (isPeriod && hours_ == 0 && minutes_ == 0) {
        hours_ = 24;
    }
}

void ScheduleTime::Validate(bool isPeriod) const {
    try {
        // 24 is allowed for a period because NormalisePeriod produces it; a time of day stops at
        // 23.
        if (isPeriod && hours_ > 24) {
            throw exc::runtime_exc_t("Wrong hours of period.");
        }
        if (!isPeriod && hours_ > 23) {
            throw exc::runtime_exc_t("Wrong hours of time.");
        }
        if (minutes_ > 59) {
            throw exc::runtime_exc_t("Wrong minutes.");
        }
    } catch (const std::exception& e) {
        // ToString tests nothing, so it can print the very value that was refused, such as
        // "25:70".
        exc::rethrow_with_trace("Failed to validate time [%1] (schedule is periodically? [%2]).", ToString(),
                                bool_to_text(isPeriod), e);
    }
}

std::string ScheduleTime::ToString() const {
    return format_message("%1:%2", two_digits(hours_), two_digits(minutes_));
}

std::string ScheduleTime::ToPeriodString() const {
    const std::string hours = counted(hours_, "%1 hour", "%1 hours");
    const std::string minutes = counted(minutes_, "%1 minute", "%1 minutes");
    // Testing hours first means a zero time gives "0 minutes" and not an empty text. 2:00 gives "2
    // hours", 1:30 gives "1 hour 30 minutes".
    if (hours_ == 0) {
        return minutes;
    }
    return minutes_ == 0 ? hours : hours + " " + minutes;
}

ScheduleTime ScheduleTime::FromString(const std::string& text) {
    try {
        std::vector<std::string> parts;
        util::str_split_char(text, ':', parts, true);
        // Both "10" and "10:30:00" are refused: exactly one colon-separated pair is accepted.
        if (parts.size() != 2) {
            throw exc::runtime_exc_t("Please specify the time in HH:MM format");
        }
        const unsigned long hours = util::str_to_ulong(parts[0]);
        const unsigned long minutes = util::str_to_ulong(parts[1]);
        return ScheduleTime(range_cast<uint8_t>(hours), range_cast<uint8_t>(minutes));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to convert from string.", e);
    }
}

void ScheduleTime::SaveToXml(const xmlpp::CXmlNode& element) const {
    try {
        // No "Type" is written on this child, so LoadFromXmlSafe reports no period for it; the
        // owner has to store that fact itself, as CScheduleCalendar does with its own "Type".
        const xmlpp::CXmlNode time = xmlpp::AddChild(element, "Time");
        xmlpp::SetUInt64Value(time, "Hours", hours_);
        xmlpp::SetUInt64Value(time, "Minutes", minutes_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ScheduleTime: Failed to serialize to Xml.", e);
    }
}

boost::optional<ScheduleTime> ScheduleTime::LoadFromXmlSafe(const xmlpp::CXmlNode& element, bool& isPeriod) {
    try {
        // Without a "Time" child the attributes are looked for on the element itself, and "Type"
        // below is then the element's own.
        const xmlpp::CXmlNode node =
            xmlpp::HasChild(element, "Time") ? xmlpp::GetChildNode(element, "Time") : element;
        // Set before the early return, so the caller gets a defined flag even when there is no
        // time. The value 1 marks a period here, unlike CScheduleCalendar, where it means monthly.
        isPeriod = false;
        if (xmlpp::HasAttribute(node, "Type") && xmlpp::GetUInt64Value(node, "Type") == 1) {
            isPeriod = true;
        }
        // Only when both are missing is there no time; with just one present, reading the other
        // one fails.
        if (!xmlpp::HasAttribute(node, "Hours") && !xmlpp::HasAttribute(node, "Minutes")) {
            return boost::none;
        }
        const uint64_t hours = xmlpp::GetUInt64Value(node, "Hours");
        const uint64_t minutes = xmlpp::GetUInt64Value(node, "Minutes");
        return ScheduleTime(range_cast<uint8_t>(hours), range_cast<uint8_t>(minutes));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ScheduleTime: Failed to deserialize from Xml (safe)", e);
    }
}

ScheduleTime ScheduleTime::LoadFromXml(const xmlpp::CXmlNode& element) {
    try {
        bool isPeriod = false;
        // An absent time makes value() throw, which turns the optional result into an error
        // carrying this method's trace line. The period flag is discarded.
        return LoadFromXmlSafe(element, isPeriod).value();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("ScheduleTime: Failed to deserialize from Xml", e);
    }
}
