// ReadTaskSchedule: the start-job options of a share task from the job schedule options read
// out of its policy (schedule_info.h). Run manually gives the default options, which are not
// enabled; a daily, monthly or periodical schedule gives enabled options with its calendar.
//
//   const CStartJobScheduleOptions options = ReadTaskSchedule(ReadScheduleInfo(schedule, SVersion()));
//   options.GetCalendar();   // what SPolicyInfo keeps for the task
//
// Log lines (and the scoped traces of the daily and monthly converters) go to the service's
// section "tpx". Failures keep their lines and get the converter's trace line, then
// ReadTaskSchedule's "Failed to process schedule".
#pragma once

#include "scheduler/schedule_info.h"
#include "scheduler/start_job_schedule_options.h"

// "Schedule: run manually." and the default options when run manually; else by type 1, 2 or 3
// the converter below; another type exc::runtime_exc_t "Schedule type [%1] is not supported.".
// Trace line "Failed to process schedule".
CStartJobScheduleOptions ReadTaskSchedule(const schedulerlib::configserv::SScheduleInfo& info);
// Traced "Schedule: daily at %1." ("HH:MM"); SetWeekly with the time and the days (the kind is
// not used). Trace line "Failed to process daily schedule".
CStartJobScheduleOptions ReadDailySchedule(const schedulerlib::configserv::SScheduleInfo& info);
// Week 6 (Every): traced "Schedule: on %1 day of month at %2." and SetMonthlyOnDay; otherwise
// traced "Schedule: monthly at %1." and SetMonthly with the week as the week-day number and the
// day of week. Trace line "Failed to process monthly schedule".
CStartJobScheduleOptions ReadMonthlySchedule(const schedulerlib::configserv::SScheduleInfo& info);
// "Schedule: periodically with interval %1." ("HH:MM"); SetPeriodically. Trace line "Failed to
// process periodical schedule".
CStartJobScheduleOptions ReadPeriodicalSchedule(const schedulerlib::configserv::SScheduleInfo& info);
// "Schedule: continiously."; SetContinuously. Trace line "Failed to process continious
// schedule".
CStartJobScheduleOptions ReadContinuousSchedule(const schedulerlib::configserv::SScheduleInfo& info);
