#include "scheduler/start_job_schedule_options.h"

#include <algorithm>
#include <exception>

#include "CommonLib/errors/format_arg.h"
#include "CommonLib/errors/from_text.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/io_dev_redirector.h"
#include "CommonLib/streams/value_encodings.h"
#include "CommonLib/streams/xml_document.h"
#include "CommonLib/streams/xml_values.h"
#include "scheduler/schedule_options_form.h"

namespace {

const char* const kClassName = "CStartJobScheduleOptions";
const char* const kScheduleElement = "Schedule";
const char* const kTypeAttribute = "Type";
constexpr uint64_t kCurrentVersion = 3;

// The old forms' "Type".
constexpr uint32_t kOldDaily = 0;
constexpr uint32_t kOldMonthly = 1;
constexpr uint32_t kOldPeriodical = 2;

[[noreturn]] void rethrow_for(const char* format, const std::exception& e) {
    exc::rethrow_with_trace(format, kClassName, e);
}

CStartJobScheduleOptions read_old_periodical(const xmlpp::CXmlNode& schedule) {
    try {
        CStartJobScheduleOptions options;
        const ScheduleTime time = ScheduleTime::LoadFromXml(schedule);
        options.SetPeriodically(time.GetHours(), time.GetMinutes());
        return options;
    } catch (const std::exception& e) {
        rethrow_for("%1: Failed to deserialize old-formated periodically options from Xml.", e);
    }
}

CStartJobScheduleOptions read_old_daily(const xmlpp::CXmlNode& schedule) {
    try {
        CStartJobScheduleOptions options;
        const ScheduleTime time = ScheduleTime::LoadFromXml(schedule);
        options.SetWeekly(time.GetHours(), time.GetMinutes(), WeekMask::LoadFromXml(schedule));
        return options;
    } catch (const std::exception& e) {
        rethrow_for("%1: Failed to deserialize old-formated daily options from Xml.", e);
    }
}

CStartJobScheduleOptions read_old_monthly(const xmlpp::CXmlNode& schedule) {
    try {
        CStartJobScheduleOptions options;
        const ScheduleTime time = ScheduleTime::LoadFromXml(schedule);
        const DayOfMonth day = DayOfMonth::LoadFromXml(schedule);
        options.SetMonthlyOnDay(time.GetHours(), time.GetMinutes(), day, MonthMask::LoadFromXml(schedule));
        return options;
    } catch (const std::exception& e) {
        rethrow_for("%1: Failed to deserialize old-formated monthly options from Xml.", e);
    }
}

CStartJobScheduleOptions read_old_typed(const xmlpp::CXmlNode& schedule) {
    long type = 0;
    from_text(xmlpp::GetAttributeValue(schedule, kTypeAttribute), type);
    switch (range_cast<uint32_t>(type)) {
        case kOldDaily:
            return read_old_daily(schedule);
        case kOldMonthly:
            return read_old_monthly(schedule);
        case kOldPeriodical:
            return read_old_periodical(schedule);
        default:
            throw exc::runtime_exc_t("Schedule type [%1] is not supported.", type);
    }
}

}  // namespace

CStartJobScheduleOptions::CStartJobScheduleOptions() {
    Reset();
}

CStartJobScheduleOptions::CStartJobScheduleOptions(bool enabled,
                                                   const boost::optional<calendar_t>& calendar) {
    if (calendar) {
        calendar_ = *calendar;
    } else {
        Reset();
    }
    enabled_ = enabled;
}

CStartJobScheduleOptions::CStartJobScheduleOptions(bool enabled, const calendar_t& calendar)
    : enabled_(enabled), calendar_(calendar) {}

CStartJobScheduleOptions::CStartJobScheduleOptions(const ActiveFullOptions& activeFull,
                                                   const ScheduleTime& time)
    : enabled_(activeFull.IsEnabled()), calendar_(activeFull.GetCalendar()) {
    calendar_.SetTimeForType(time);
}

void CStartJobScheduleOptions::SetWeekDayNumber(EWeekDayNumber::type number) {
    calendar_.SetWeekDayNumber(number);
}

void CStartJobScheduleOptions::SetEveryWeekDayNumber() {
    calendar_.SetWeekDayNumber(EWeekDayNumber::Every);
}

void CStartJobScheduleOptions::SetDayOfMonth(uint64_t day) {
    try {
        schcalendarlib::model::structs::detail::set_day_of_month(calendar_, day);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed set day [%2] of month.", kClassName, to_text(day), e);
    }
}

void CStartJobScheduleOptions::SetLastDayOfMonth() {
    try {
        schcalendarlib::model::structs::detail::set_last_day_of_month(calendar_);
    } catch (const std::exception& e) {
        rethrow_for("%1: Failed set last day of month.", e);
    }
}

void CStartJobScheduleOptions::SetWeekly(uint8_t hours, uint8_t minutes, const WeekMask& days) {
    try {
        calendar_.SetWeekly(ScheduleTime(hours, minutes), days);
        enabled_ = true;
    } catch (const std::exception& e) {
        rethrow_for("%1: Failed set weekly schedule.", e);
    }
}

void CStartJobScheduleOptions::SetMonthly(uint8_t hours, uint8_t minutes, EWeekDayNumber::type number,
                                          size_t weekDay, const MonthMask& months) {
    try {
        calendar_.SetMonthly(ScheduleTime(hours, minutes), number, weekDay, months);
        enabled_ = true;
    } catch (const std::exception& e) {
        rethrow_for("%1: Failed set monthly schedule.", e);
    }
}

void CStartJobScheduleOptions::SetMonthlyOnDay(uint8_t hours, uint8_t minutes, const DayOfMonth& day,
                                               const MonthMask& months) {
    try {
        calendar_.SetMonthlyOnDay(ScheduleTime(hours, minutes), day, months);
        enabled_ = true;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed set monthly schedule on day [%2].", kClassName,
                                to_text(day.Get()), e);
    }
}

void CStartJobScheduleOptions::SetPeriodically(uint8_t hours, uint8_t minutes) {
    try {
        calendar_.SetPeriodical(ScheduleTime(hours, minutes));
        enabled_ = true;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed set periodically at [%2:%3].", kClassName, to_text(hours),
                                to_text(minutes), e);
    }
}

void CStartJobScheduleOptions::SetContinuously() {
    try {
        calendar_.SetContinuous();
        enabled_ = true;
    } catch (const std::exception& e) {
        rethrow_for("%1: Failed set continuously.", e);
    }
}

void CStartJobScheduleOptions::SetDefaultWeekly() {
    try {
        SetWeekly(0, 30, WeekMask(true));
    } catch (const std::exception& e) {
        rethrow_for("%1: Failed to set default weekly.", e);
    }
}

void CStartJobScheduleOptions::Reset() {
    try {
        SetDefaultWeekly();
        enabled_ = false;
    } catch (const std::exception& e) {
        rethrow_for("%1: Failed to reset.", e);
    }
}

bool CStartJobScheduleOptions::IsDateOn(const datetime::CDateTime& date) const {
    return enabled_ && calendar_.IsDateOn(schcalendarlib::model::CDate(date));
}

std::string CStartJobScheduleOptions::ToLogString(bool shortNames) const {
    try {
        return calendar_.ToString(shortNames);
    } catch (const std::exception& e) {
        rethrow_for("%1: Failed to convert to log string.", e);
    }
}

void CStartJobScheduleOptions::SaveToXml(const xmlpp::CXmlNode& node) const {
    try {
        schcalendarlib::model::structs::detail::save_flagged_calendar(node, kScheduleElement, kCurrentVersion,
                                                                      enabled_, calendar_);
    } catch (const std::exception& e) {
        rethrow_for("%1: Failed to serialize to Xml.", e);
    }
}

CStartJobScheduleOptions CStartJobScheduleOptions::LoadFromXml(const xmlpp::CXmlNode& node) {
    try {
        if (!xmlpp::HasChild(node, kScheduleElement)) {
            return CStartJobScheduleOptions();
        }
        const xmlpp::CXmlNode schedule = xmlpp::GetChildNode(node, kScheduleElement);
        // No version reads as version 1.
        const uint64_t version =
            schcalendarlib::model::structs::detail::checked_version(schedule, kCurrentVersion, 1);
        if (version == 0 || version == kCurrentVersion) {
            CStartJobScheduleOptions options;
            schcalendarlib::model::structs::detail::load_flagged_calendar(schedule, options.enabled_,
                                                                          options.calendar_);
            return options;
        }
        const bool typed = xmlpp::HasAttribute(schedule, kTypeAttribute) || version == 2;
        CStartJobScheduleOptions options = typed ? read_old_typed(schedule) : read_old_daily(schedule);
        options.enabled_ =
            xmlpp::HasAttribute(node, kScheduleElement) && xmlpp::GetBoolValue(node, kScheduleElement);
        return options;
    } catch (const std::exception& e) {
        rethrow_for("%1: Failed to deserialize from Xml.", e);
    }
}

void CStartJobScheduleOptions::Serialize(const boost::shared_ptr<io::io_dev_t>& device) const {
    try {
        CXmlDocument document;
        SaveToXml(document.GetNode());
        io::io_dev_redirector_t stream(device);
        io::write_length_prefixed_string(stream, document.Serialize(false));
    } catch (const std::exception& e) {
        rethrow_for("%1: Failed to serialize.", e);
    }
}

CStartJobScheduleOptions CStartJobScheduleOptions::Deserialize(
    const boost::shared_ptr<io::io_dev_t>& device) {
    try {
        io::io_dev_redirector_t stream(device);
        unsigned char prefix[4];
        const uint64_t received = io::read_until_complete(stream, prefix, sizeof prefix);
        if (received != sizeof prefix) {
            throw exc::runtime_exc_t(
                "Failed to retrieve value from the binary stream: received less bytes (%1) than expected "
                "(%2).",
                received, sizeof prefix);
        }
        const uint64_t length = uint64_t{prefix[0]} | (uint64_t{prefix[1]} << 8) |
                                (uint64_t{prefix[2]} << 16) | (uint64_t{prefix[3]} << 24);
        // The count comes from outside: the text grows piece by piece as its bytes arrive.
        std::string text;
        while (text.size() < length) {
            const uint64_t done = text.size();
            const uint64_t piece = std::min(io::kMaxReadPiece, length - done);
            text.resize(static_cast<size_t>(done + piece));
            const uint64_t got = io::read_until_complete(stream, &text[static_cast<size_t>(done)], piece);
            if (got != piece) {
                throw exc::runtime_exc_t(
                    "Failed to retrieve string from the IO device: received less bytes (%1) than expected "
                    "(%2).",
                    done + got, length);
            }
        }
        const CXmlDocument document(text);
        return LoadFromXml(document.GetNode());
    } catch (const std::exception& e) {
        rethrow_for("%1: Failed to deserialize.", e);
    }
}
