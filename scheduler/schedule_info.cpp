/*
 * Builds an SScheduleInfo from XML, top down. ReadScheduleInfo reads the flags, lets the type
 * choose one child reader, then reads the optional full and health-check parts, which share one
 * reader. The small helpers at the top keep attribute names and number conversions the same for
 * the main and the additional forms. Each public reader fills a local record and returns it only
 * when complete, so a failure hands back nothing partial. An exception from a nested reader gains
 * one message line per level on its way out.
 */
#include "scheduler/schedule_info.h"

#include <exception>
#include <string>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/xml_values.h"
#include "CommonLib/text/date_time.h"

namespace schedulerlib {
namespace configserv {
namespace {

const char* const kDateTimeFormat = "%m/%d/%Y %H:%M:%S";

// Of the date-time only the hour and minute count.
ScheduleTime read_time_of_day(const xmlpp::CXmlNode& element) {
    const util::CDateTime time =
        util::CDateTime::Parse(xmlpp::GetAttributeValue(element, "Time"), kDateTimeFormat);
    // A clock hour and minute fit in 8 bits, so plain casts lose nothing here;
    // ScheduleTime::FromString takes free numbers and therefore uses range_cast.
    return ScheduleTime(static_cast<uint8_t>(time.GetHour()), static_cast<uint8_t>(time.GetMinute()));
}

// An unsigned value stored in 32 bits: its low 32 bits.
uint32_t read_low_32(const xmlpp::CXmlNode& element, const std::string& name) {
    // The cast wraps modulo 2^32 and does not throw: 4294967298 is read as 2.
    return static_cast<uint32_t>(xmlpp::GetUInt64Value(element, name));
}

int32_t read_signed(const xmlpp::CXmlNode& element, const std::string& name) {
    // No range is tested here, so a "Week" of 9 reaches the record as 9; the ranges noted at the
    // fields are not enforced by this reader.
    return static_cast<int32_t>(xmlpp::GetInt64Value(element, name));
}

// Used by the daily form and its additional form, so both accept the same list, such as "Mon,Fri".
WeekMask read_days(const xmlpp::CXmlNode& element) {
    return WeekMask::FromString(xmlpp::GetAttributeValue(element, "Days"), ',');
}

MonthMask read_months(const xmlpp::CXmlNode& element) {
    return MonthMask::FromString(xmlpp::GetAttributeValue(element, "Months"), ',');
}

DayOfMonth read_day_of_month(const xmlpp::CXmlNode& element) {
    DayOfMonth day;
    // Going through Set applies its range test. The attribute is required here, so a caller for
    // which it is optional tests for it first.
    day.Set(xmlpp::GetUInt64Value(element, "DayOfMonth"));
    return day;
}

}  // namespace

SScheduleInfo ReadScheduleInfo(const xmlpp::CXmlNode& element, const SVersion& peerVersion) {
    try {
        SScheduleInfo info;
        info.runManually = xmlpp::GetBoolValue(element, "RunManually");
        info.resumeMissedBackup = xmlpp::GetBoolValue(element, "ResumeMissedBackup");
        // For a manual run the version, type and retry data are not looked at, even when present:
        // the type stays 0 and the three info pointers stay empty.
        if (!info.runManually) {
            info.version = xmlpp::GetUInt64Value(element, "Version");
            // Tested before the type, so an element of another version is refused before its
            // remaining fields are interpreted.
            if (info.version != 1) {
                throw exc::runtime_exc_t("Version %1 not supported.", info.version);
            }
            const uint32_t type = read_low_32(element, "Type");
            // For the accepted values 1 to 4 the signed copy equals the unsigned one. The switch
            // and its error text use the unsigned value, so 4294967295 is reported as such and not
            // as -1.
            info.type = static_cast<int32_t>(type);
            switch (type) {
                case 1:
                    info.daily = boost::make_shared<SDailyScheduleInfo>(
                        ReadDailyScheduleInfo(xmlpp::GetChildNode(element, "DailyInfo")));
                    break;
                case 2:
                    info.monthly = boost::make_shared<SMonthlyScheduleInfo>(
                        ReadMonthlyScheduleInfo(xmlpp::GetChildNode(element, "MonthlyInfo")));
                    break;
                case 3:
                    info.periodically = boost::make_shared<SPeriodicallyScheduleInfo>();
                    // This reader returns the bare time, not a record, so the record is created
                    // first and then filled.
                    info.periodically->time =
                        ReadPeriodicallyScheduleInfo(xmlpp::GetChildNode(element, "PeriodicallyInfo"));
                    break;
                // Type 4 has no child of its own but still goes on to the retry data below, whose
                // child is required for every accepted type.
                case 4:
                    break;
                default:
                    throw exc::runtime_exc_t("Unsupported  schedule type: %1.", type);
            }
            info.retry = ReadRetryInfo(xmlpp::GetChildNode(element, "RetryInfo"));
        }
        // From here on the parts are read for manual runs too. An absent child leaves the default
        // record: not enabled, with both pointers empty.
        if (xmlpp::HasChild(element, "ActiveFull")) {
            info.activeFull = ReadActiveFullInfo(xmlpp::GetChildNode(element, "ActiveFull"));
        }
        if (xmlpp::HasChild(element, "SyntheticFull")) {
            info.syntheticFull = ReadActiveFullInfo(xmlpp::GetChildNode(element, "SyntheticFull"));
        }
        // A peer with first version part 11 has its "HealthCheck" ignored even when present; with
        // 12 it is read, and a missing "HealthCheckOptions" then fails the whole read.
        if (peerVersion.Major > 11 && xmlpp::HasChild(element, "HealthCheck")) {
            info.healthCheck = ReadActiveFullInfo(xmlpp::GetChildNode(element, "HealthCheck"));
            info.enableSimpleObjectStorageRecheck =
                ReadHealthCheckOptions(xmlpp::GetChildNode(element, "HealthCheckOptions"));
        }
        return info;
    } catch (const std::exception& e) {
        // The helper leaves by throwing, which is why no return follows it in this or the other
        // readers.
        exc::rethrow_with_message("Failed to parse schedule info.", e);
    }
}

SDailyScheduleInfo ReadDailyScheduleInfo(const xmlpp::CXmlNode& element) {
    try {
        SDailyScheduleInfo info;
        info.time = read_time_of_day(element);
        // Kept as read, with no test against known kinds; the additional form sets a fixed kind
        // instead.
        info.kind = static_cast<int32_t>(read_low_32(element, "Kind"));
        info.days = read_days(element);
        return info;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to parse daily schedule info", e);
    }
}

SMonthlyScheduleInfo ReadMonthlyScheduleInfo(const xmlpp::CXmlNode& element) {
    try {
        SMonthlyScheduleInfo info;
        info.time = read_time_of_day(element);
        info.week = read_signed(element, "Week");
        // Required whatever "Week" says: a schedule on the first Monday must still carry a
        // "DayOfMonth" that Set accepts. The additional form is looser.
        info.day = read_day_of_month(element);
        info.dayOfWeek = read_signed(element, "DayOfWeek");
        info.months = read_months(element);
        return info;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to parse monthly schedule info", e);
    }
}

ScheduleTime ReadPeriodicallyScheduleInfo(const xmlpp::CXmlNode& element) {
    try {
        // The period is plain "HH:MM" text, not a date-time. It is neither normalised nor
        // validated here, so "00:00" stays zero until ScheduleTime::NormalisePeriod is applied.
        return ScheduleTime::FromString(xmlpp::GetAttributeValue(element, "Time"));
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to parse job info", e);
    }
}

SRetryInfo ReadRetryInfo(const xmlpp::CXmlNode& element) {
    try {
        SRetryInfo info;
        info.enabled = xmlpp::GetBoolValue(element, "Enabled");
        // The counts are read whether or not retries are enabled, so a disabled record can still
        // hold non-zero values.
        if (xmlpp::HasAttribute(element, "Times")) {
            info.times = xmlpp::GetUInt64Value(element, "Times");
        }
        if (xmlpp::HasAttribute(element, "TimeoutMinutes")) {
            info.timeoutMinutes = xmlpp::GetUInt64Value(element, "TimeoutMinutes");
        }
        return info;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to parse retry info", e);
    }
}

ActiveFullInfo ReadActiveFullInfo(const xmlpp::CXmlNode& element) {
    try {
        ActiveFullInfo info;
        info.enabled = xmlpp::GetBoolValue(element, "Enabled");
        // No type chooses between the two children: either, both or neither may be set, whatever
        // the enabled flag says. Code using the result has to test each pointer.
        if (xmlpp::HasChild(element, "DailyInfo")) {
            info.daily = ReadAdditionalDailyScheduleInfo(xmlpp::GetChildNode(element, "DailyInfo"));
        }
        if (xmlpp::HasChild(element, "MonthlyInfo")) {
            info.monthly = ReadAdditionalMonthlyScheduleInfo(xmlpp::GetChildNode(element, "MonthlyInfo"));
        }
        return info;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("ActiveFullInfo: Failed to deserialize from Xml.", e);
    }
}

boost::shared_ptr<SDailyScheduleInfo> ReadAdditionalDailyScheduleInfo(const xmlpp::CXmlNode& element) {
    try {
        const auto info = boost::make_shared<SDailyScheduleInfo>();
        // This form takes no kind or time from the element; the time keeps its default of 00:00.
        info->kind = 2;
        info->days = read_days(element);
        return info;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to parse additional daily schedule info", e);
    }
}

boost::shared_ptr<SMonthlyScheduleInfo> ReadAdditionalMonthlyScheduleInfo(const xmlpp::CXmlNode& element) {
    try {
        const auto info = boost::make_shared<SMonthlyScheduleInfo>();
        // The test is needed because read_day_of_month throws when the attribute is missing.
        // Without it the day stays not set, while week, day of week and months remain required.
        if (xmlpp::HasAttribute(element, "DayOfMonth")) {
            info->day = read_day_of_month(element);
        }
        info->week = read_signed(element, "Week");
        info->dayOfWeek = read_signed(element, "DayOfWeek");
        info->months = read_months(element);
        return info;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to parse additional monthly schedule info", e);
    }
}

bool ReadHealthCheckOptions(const xmlpp::CXmlNode& element) {
    try {
        // Reached only after a "HealthCheck" child was found, so for other schedules the flag
        // keeps its default of false.
        return xmlpp::GetBoolValue(element, "EnableSimpleObjectStorageRecheck");
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to parse health-check info", e);
    }
}

}  // namespace configserv
}  // namespace schedulerlib
