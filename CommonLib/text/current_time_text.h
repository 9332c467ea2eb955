// The local time as "DD.MM.YYYY HH:MM:SS" (day first, as in the log lines, no milliseconds),
// or "TIME ---" when the local time cannot be had.
//
//   util::get_current_time_text();   // "05.03.2024 07:08:09"
//
// Never throws for a missing local time; follows the process's time zone (TZ). Any thread.
#pragma once

#include <ctime>
#include <string>

namespace util {

// The text of time(NULL).
std::string get_current_time_text();
// The text of `t` (seconds since the epoch) in local time.
std::string get_time_text(time_t t);

}  // namespace util
