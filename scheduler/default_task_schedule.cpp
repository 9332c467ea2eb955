#include "scheduler/default_task_schedule.h"

const std::string& GetDefaultTaskSchedule() {
    // Periodically ("Type" 3) with a period of 02:00, not run manually.
    static const std::string* const schedule = new std::string(
        "<Schedule RunManually=\"false\" ResumeMissedBackup=\"false\" Version=\"1\" Type=\"3\">"
        "<PeriodicallyInfo Time=\"02:00\" /><RetryInfo Enabled=\"false\" /></Schedule>");
    return *schedule;
}
