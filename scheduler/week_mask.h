// WeekMask: the days of the week on which a schedule runs, seven flags indexed as DayOfWeek
// (0 Sunday .. 6 Saturday). Its XML form is a child element "WeekMask" with the attributes
// "Monday" .. "Saturday", "Sunday" in that order; its text form lists the set days by name.
//
//   const WeekMask days = WeekMask::FromString("Monday,Friday", ',');   // flags 1 and 5
//   days.ToString(false);                                               // "Monday, Friday"
//   days.ToString(", ", true);                                          // "Mon, Fri"
//
// The operations shared with MonthMask are those of detail::flag_mask_tt (detail/flag_mask.h),
// with "WeekMask" in their trace lines. A plain value; used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "scheduler/detail/flag_mask.h"

class WeekMask : public detail::flag_mask_tt<WeekMask> {
public:
    using flag_mask_tt::flag_mask_tt;

    // Exactly Monday to Friday set.
    bool IsMondayToFriday() const;
    // The indexes of the set days, ascending (Sunday = 0).
    std::vector<int32_t> ToIndexVector() const;
};
