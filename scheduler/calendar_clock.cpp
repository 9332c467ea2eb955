#include "scheduler/calendar_clock.h"

#include "CommonLib/text/datetime/time_span.h"
#include "scheduler/time_span_ex.h"

DateTimeEx NowShiftedByMinutes(int64_t minutes) {
    return AddMinutes(GetUtcNowWithOffset(), minutes);
}

DateTimeEx NowShiftedByMinutes(int64_t minutes, time_t now) {
    return AddMinutes(GetUtcNowWithOffset(now), minutes);
}

DateTimeEx AddMinutes(const DateTimeEx& time, int64_t minutes) {
    return time + datetime::TimeSpan(TimeSpanEx::FromMinutes(minutes).TotalSeconds());
}
