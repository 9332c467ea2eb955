// Two short value texts for log lines and results: a duration in milliseconds in its largest
// units, and a list of numbers as sorted ranges.
//
//   util::format_interval(1500);                   // "1 second(s) and 500 msec"
//   util::format_interval(3660000);                // "1 hour(s) and 1 minute(s)"
//   util::format_ranges({9, 1, 2, 3, 5, 7, 8});    // "1-3, 5, 7-9"
//
// Total; the unit table is built once on first use under the guard of local statics, so any
// thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace util {

// The largest unit and, when not 0, the next one: "%1 %2" or "%1 %2 and %3 %4" over msec,
// second(s), minute(s), hour(s), day(s). A unit is taken only when the value is strictly
// greater than its divisor (1000, 60, 60, 24): 1000 gives "1000 msec", 3600000 gives
// "60 minute(s)".
std::string format_interval(uint64_t milliseconds);

// The values sorted, runs of consecutive values written "first-last", the rest one by one,
// joined by ", " (duplicates stay: 4, 4 gives "4, 4"); an empty list gives "".
std::string format_ranges(const std::vector<uint64_t>& values);

}  // namespace util
