#include "scheduler/task_schedule_reader.h"

#include <exception>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/trace.h"
#include "scheduler/policy_section.h"

namespace {

using schedulerlib::configserv::SScheduleInfo;

// The info record of the schedule's type; a record built by hand may lack it.
template <typename Info>
const Info& info_of(const boost::shared_ptr<Info>& info, const char* kind) {
    if (!info) {
        throw exc::runtime_exc_t("The %1 schedule info is not specified", kind);
    }
    return *info;
}

}  // namespace

CStartJobScheduleOptions ReadTaskSchedule(const SScheduleInfo& info) {
    try {
        if (info.runManually) {
            schedulerlib::policy_section().message("Schedule: run manually.");
            return CStartJobScheduleOptions();
        }
        switch (info.type) {
            case 1:
                return ReadDailySchedule(info);
            case 2:
                return ReadMonthlySchedule(info);
            case 3:
                return ReadPeriodicalSchedule(info);
            default:
                throw exc::runtime_exc_t("Schedule type [%1] is not supported.", info.type);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to process schedule", e);
    }
}

CStartJobScheduleOptions ReadDailySchedule(const SScheduleInfo& info) {
    try {
        const schedulerlib::configserv::SDailyScheduleInfo& daily = info_of(info.daily, "daily");
        logging::trace_t trace(schedulerlib::policy_section(),
                               format_message("Schedule: daily at %1.", daily.time.ToString()));
        CStartJobScheduleOptions options;
        options.SetWeekly(daily.time.GetHours(), daily.time.GetMinutes(), daily.days);
        trace.close();
        return options;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to process daily schedule", e);
    }
}

CStartJobScheduleOptions ReadMonthlySchedule(const SScheduleInfo& info) {
    try {
        const schedulerlib::configserv::SMonthlyScheduleInfo& monthly = info_of(info.monthly, "monthly");
        const ScheduleTime& time = monthly.time;
        CStartJobScheduleOptions options;
        if (monthly.week == EWeekDayNumber::Every) {
            logging::trace_t trace(
                schedulerlib::policy_section(),
                format_message("Schedule: on %1 day of month at %2.", monthly.day.Get(), time.ToString()));
            options.SetMonthlyOnDay(time.GetHours(), time.GetMinutes(), monthly.day, monthly.months);
            trace.close();
        } else {
            logging::trace_t trace(schedulerlib::policy_section(),
                                   format_message("Schedule: monthly at %1.", time.ToString()));
            options.SetMonthly(time.GetHours(), time.GetMinutes(),
                               static_cast<EWeekDayNumber::type>(monthly.week),
                               static_cast<size_t>(monthly.dayOfWeek), monthly.months);
            trace.close();
        }
        return options;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to process monthly schedule", e);
    }
}

CStartJobScheduleOptions ReadPeriodicalSchedule(const SScheduleInfo& info) {
    try {
        const ScheduleTime& period = info_of(info.periodically, "periodical").time;
        schedulerlib::policy_section().message("Schedule: periodically with interval %1.", period.ToString());
        CStartJobScheduleOptions options;
        options.SetPeriodically(period.GetHours(), period.GetMinutes());
        return options;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to process periodical schedule", e);
    }
}

CStartJobScheduleOptions ReadContinuousSchedule(const SScheduleInfo&) {
    try {
        schedulerlib::policy_section().message("Schedule: continiously.");
        CStartJobScheduleOptions options;
        options.SetContinuously();
        return options;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to process continious schedule", e);
    }
}
