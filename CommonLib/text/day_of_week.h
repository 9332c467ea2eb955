// DayOfWeek: a day of the week, numbered as tm_wday and boost.gregorian's weekday
// (0 = Sunday .. 6 = Saturday), with its English long and short names. The schedule calendar
// keeps week days as bit sets, bit i standing for the value i.
//
//   DayOfWeek d = DayOfWeek::FromString("Sat");     // DayOfWeek::Saturday (6)
//   const std::string name = DayOfWeek::LongNames()[d];   // "Saturday"
//
// The name tables are built once (thread-safe static initialisation) and read-only afterwards;
// every operation may run on any thread.
#pragma once

#include <string>
#include <vector>

class DayOfWeek {
public:
    enum Value : int { Sunday = 0, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

    constexpr DayOfWeek(Value value) : value_(value) {}  // implicit: the enumerator is the day
    constexpr operator Value() const { return value_; }

    // "Sunday" .. "Saturday" / "Sun" .. "Sat", indexed by the value; copies of the tables.
    static std::vector<std::string> LongNames();
    static std::vector<std::string> ShortNames();

    // The day whose short or long name equals `text` exactly (case-sensitive, no trimming:
    // "monday", "MON" and " Mon" are unknown). No match throws exc::runtime_exc_t
    // "Unknown week day: [%1]."; that or any other standard exception gets the trace line
    // "DayOfWeek: Failed to convert from string.".
    static DayOfWeek FromString(const std::string& text);

private:
    Value value_;
};
