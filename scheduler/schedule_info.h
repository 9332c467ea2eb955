// The job schedule options the central backup server sends: when a job runs (run manually, or a
// daily, monthly or periodical schedule), its retries and its active-full, synthetic-full and
// health-check schedules. ReadScheduleInfo reads such an element (a policy's "Schedule") into
// schedulerlib::configserv::SScheduleInfo; ReadTaskSchedule (task_schedule_reader.h) turns it
// into start-job options.
//
//   <Schedule RunManually="false" ResumeMissedBackup="false" Version="1" Type="3">
//     <PeriodicallyInfo Time="02:00" /><RetryInfo Enabled="false" />
//   </Schedule>
//   const SScheduleInfo info = ReadScheduleInfo(scheduleElement, SVersion());
//   info.periodically->time;     // 02:00
//
// Values are attributes: booleans read as util::parse_bool ("false" in any case and "0" are
// false, anything else true); "unsigned" values through a text stream (text without a leading
// number is 0); "signed" values in base 10 (an empty text is an error, no leading number 0);
// times of the daily and monthly forms as "%m/%d/%Y %H:%M:%S", of which the hour and minute
// count. Every reader throws on a missing attribute or child and adds its message line on the
// way out (at each declaration); nothing is logged. Plain values; the info records are shared
// between copies.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/xml_node.h"
#include "CommonLib/text/version.h"
#include "scheduler/day_of_month.h"
#include "scheduler/month_mask.h"
#include "scheduler/schedule_time.h"
#include "scheduler/week_mask.h"

namespace schedulerlib {
namespace configserv {

struct SDailyScheduleInfo {
    ScheduleTime time;  // 00:00
    int32_t kind = 0;   // as read; not used
    WeekMask days;      // no day
};

struct SMonthlyScheduleInfo {
    ScheduleTime time;
    int32_t week = 1;       // EWeekDayNumber::type: 1 first .. 5 last, 6 on a day of the month
    int32_t dayOfWeek = 1;  // 0 Sunday .. 6 Saturday
    DayOfMonth day;         // 1..31, 32 the last day, not set
    MonthMask months;       // no month
};

struct SPeriodicallyScheduleInfo {
    ScheduleTime time;  // the period between runs
};

struct SRetryInfo {
    bool enabled = false;
    uint64_t times = 0;
    uint64_t timeoutMinutes = 0;
};

struct ActiveFullInfo {
    bool enabled = false;
    boost::shared_ptr<SDailyScheduleInfo> daily;      // may be empty
    boost::shared_ptr<SMonthlyScheduleInfo> monthly;  // may be empty
};

// A consumer reads version, type and the three info pointers only when runManually is false.
struct SScheduleInfo {
    bool runManually = false;
    bool resumeMissedBackup = false;  // as read; not used
    uint64_t version = 0;             // 1
    int32_t type = 0;                 // 1 daily, 2 monthly, 3 periodically, 4 none
    SRetryInfo retry;
    ActiveFullInfo activeFull;
    ActiveFullInfo syntheticFull;
    ActiveFullInfo healthCheck;
    bool enableSimpleObjectStorageRecheck = false;
    boost::shared_ptr<SDailyScheduleInfo> daily;                // type 1 only
    boost::shared_ptr<SMonthlyScheduleInfo> monthly;            // type 2 only
    boost::shared_ptr<SPeriodicallyScheduleInfo> periodically;  // type 3 only
};

// "RunManually" and "ResumeMissedBackup" (booleans, required). Unless run manually: "Version"
// (unsigned; not 1: exc::runtime_exc_t "Version %1 not supported."), "Type" (unsigned, its low
// 32 bits) with the child of its type ("DailyInfo", "MonthlyInfo", "PeriodicallyInfo"; 4 none;
// another exc::runtime_exc_t "Unsupported  schedule type: %1.") and the child "RetryInfo". Then
// "ActiveFull" and "SyntheticFull" when present, and when `peerVersion`'s first part is above
// 11 "HealthCheck" when present with the then required "HealthCheckOptions". Message line
// "Failed to parse schedule info.".
SScheduleInfo ReadScheduleInfo(const xmlpp::CXmlNode& element, const SVersion& peerVersion);
// "Time" (date-time), "Kind" (unsigned, low 32 bits), "Days" (week-day names joined by ",").
// Message line "Failed to parse daily schedule info".
SDailyScheduleInfo ReadDailyScheduleInfo(const xmlpp::CXmlNode& element);
// "Time" (date-time), "Week" (signed), "DayOfMonth" (unsigned, through DayOfMonth::Set: 1..32),
// "DayOfWeek" (signed), "Months" (month names joined by ","). Message line "Failed to parse
// monthly schedule info".
SMonthlyScheduleInfo ReadMonthlyScheduleInfo(const xmlpp::CXmlNode& element);
// "Time" as "HH:MM" (ScheduleTime::FromString). Message line "Failed to parse job info".
ScheduleTime ReadPeriodicallyScheduleInfo(const xmlpp::CXmlNode& element);
// "Enabled" (required), "Times" and "TimeoutMinutes" (unsigned, 0 when absent). Message line
// "Failed to parse retry info".
SRetryInfo ReadRetryInfo(const xmlpp::CXmlNode& element);
// "Enabled" (required), the children "DailyInfo" and "MonthlyInfo" in their additional forms
// when present. Message line "ActiveFullInfo: Failed to deserialize from Xml.".
ActiveFullInfo ReadActiveFullInfo(const xmlpp::CXmlNode& element);
// Time 00:00, kind 2, "Days". Message line "Failed to parse additional daily schedule info".
boost::shared_ptr<SDailyScheduleInfo> ReadAdditionalDailyScheduleInfo(const xmlpp::CXmlNode& element);
// The defaults, "DayOfMonth" when present, "Week", "DayOfWeek", "Months"; no "Time". Message
// line "Failed to parse additional monthly schedule info".
boost::shared_ptr<SMonthlyScheduleInfo> ReadAdditionalMonthlyScheduleInfo(const xmlpp::CXmlNode& element);
// "EnableSimpleObjectStorageRecheck" (required). Message line "Failed to parse health-check
// info".
bool ReadHealthCheckOptions(const xmlpp::CXmlNode& element);

}  // namespace configserv
}  // namespace schedulerlib
