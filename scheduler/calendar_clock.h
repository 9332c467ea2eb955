// The schedule calendar's clock: the current time as the pair of UTC seconds and the local
// zone's offset (DateTimeEx, CommonLib/text/date_time_ex.h), moved by a number of minutes.
// Its local date is the pair's GetLocalTime (UTC seconds plus the offset, as local wall-clock
// time; unset when the UTC seconds are 0 or less).
//
//   const DateTimeEx soon = NowShiftedByMinutes(30);
//   const schcalendarlib::model::CDate today(soon.GetLocalTime());
//
// Pure but for the forms that read the current time; safe in any thread.
#pragma once

#include <cstdint>
#include <ctime>

#include "CommonLib/text/date_time_ex.h"

// GetUtcNowWithOffset (of the instant `now`, Unix seconds), then AddMinutes; a negative count
// moves back. The errors of GetUtcNowWithOffset pass ("Local time instead UTC." with the trace
// line "DateTimeEx: Failed to convert from UTC time.").
DateTimeEx NowShiftedByMinutes(int64_t minutes);
DateTimeEx NowShiftedByMinutes(int64_t minutes, time_t now);
// (UTC seconds + minutes * 60, the same offset), through a TimeSpanEx of the minutes.
DateTimeEx AddMinutes(const DateTimeEx& time, int64_t minutes);
