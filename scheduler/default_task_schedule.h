// GetDefaultTaskSchedule: the schedule of a share task that the share's policy leaves without
// one, when the caller asks for a default (share creation and update do; loading the shares at
// start-up does not): periodically, every 2 hours.
//
//   CTaskScheduler::Instance().ScheduleShareTasks(share, GetDefaultTaskSchedule());
//
// Until the schedule model reads schedules, a schedule is the text of a job schedule options
// element, the form a policy's "Schedule" holds (SPolicyInfo::tasks), so the default is such a
// text.
#pragma once

#include <string>

// Built once on first use (thread-safe), never changed; lives to the end of the process.
const std::string& GetDefaultTaskSchedule();
