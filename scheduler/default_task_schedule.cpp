#include "scheduler/default_task_schedule.h"

const schcalendarlib::model::structs::CScheduleCalendar& GetDefaultTaskSchedule() {
    using schcalendarlib::model::structs::CScheduleCalendar;
    static const CScheduleCalendar* const schedule =
        new CScheduleCalendar(CScheduleCalendar::kPeriodically, ScheduleTime(2, 0), WeekMask(), MonthMask(),
                              EWeekDayNumber::Every, DayOfMonth());
    return *schedule;
}
