// GetDefaultTaskSchedule: the schedule of a share task that the share's policy leaves without
// one, when the caller asks for a default (share creation and update do; loading the shares at
// start-up does not): periodically, every 2 hours.
//
//   CTaskScheduler::Instance().ScheduleShareTasks(share, GetDefaultTaskSchedule());
#pragma once

#include "scheduler/schedule_calendar.h"

// The calendar of type periodically with the period 02:00, built once on first use
// (thread-safe) through the calendar's full constructor, never changed; lives to the end of
// the process.
const schcalendarlib::model::structs::CScheduleCalendar& GetDefaultTaskSchedule();
