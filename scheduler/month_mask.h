// MonthMask: the months in which a monthly schedule runs, twelve flags indexed as Month
// (0 January .. 11 December). Its XML form is a child element "MonthMask" with the attributes
// "January" .. "December"; its text form lists the set months by name.
//
//   const MonthMask months = MonthMask::FromString("Jan,,Mar", ',');   // January and March
//   months.ToString(false);                                            // "January, March"
//
// The operations are those of detail::flag_mask_tt (detail/flag_mask.h), with "MonthMask" in
// their trace lines. A plain value; used by one thread at a time.
#pragma once

#include "scheduler/detail/flag_mask.h"

class MonthMask : public detail::flag_mask_tt<MonthMask> {
public:
    using flag_mask_tt::flag_mask_tt;
};
