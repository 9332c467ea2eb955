// EWeekDayNumber::type: which occurrence of its day of the week in the month a monthly
// schedule runs on: First (1) .. Fourth (4), Last (5), or Every (6) for schedules that are not
// bound to one occurrence. 0 and every other value are invalid; each conversion refuses them.
//
//   EWeekDayNumber::FromString("LAST");          // EWeekDayNumber::Last
//   EWeekDayNumber::ToString(EWeekDayNumber::Every);   // "Every"
//
// Pure; safe in any thread.
#pragma once

#include <cstdint>
#include <string>

struct EWeekDayNumber {
    enum type : int32_t { First = 1, Second = 2, Third = 3, Fourth = 4, Last = 5, Every = 6 };

    // The text lower-cased byte by byte, compared with "first", "second", "third", "fourth",
    // "last", "every" (no trimming). No match raises exc::runtime_exc_t "Unable to convert
    // string [%1] to EWeekDayNumber::type." with the text as given.
    static type FromString(const std::string& text);
    // "First", "Second", "Third", "Fourth", "Last", "Every"; another value raises
    // exc::runtime_exc_t "Unable to convert EWeekDayNumber::type [%1] to string." with it in
    // decimal.
    static std::string ToString(type value);
};
