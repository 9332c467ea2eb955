// The calendar conversions of the datetime values (datetime::CDateTime, datetime::TimeSpan,
// the tick timestamp text): broken-down times in heap records, and the offset of local time
// from UTC. They raise posix::errno_exc_t, unlike the util:: helpers of
// CommonLib/text/calendar_time.h, which raise exc::runtime_exc_t.
//
//   const boost::shared_ptr<struct tm> utc = datetime::gmtime_shared(seconds);
//   const int64_t offset = datetime::get_utc_offset_seconds();   // 7200 under CEST
//
// Reentrant (gmtime_r, localtime_r on records of their own); any thread. Local time and the
// offset follow the process's time zone as localtime_r sees it.
#pragma once

#include <cstdint>
#include <ctime>

#include <boost/shared_ptr.hpp>

namespace datetime {

// A new zeroed record filled by gmtime_r of `t`. Failure throws posix::errno_exc_t
// "Failed to convert UNIX time to struct tm" with the current errno.
boost::shared_ptr<struct tm> gmtime_shared(time_t t);
// A new zeroed record filled by localtime_r of `t`; an empty pointer when localtime_r fails.
// An allocation failure is rethrown with the trace line "Failed to convert struct tm to UNIX
// time.".
boost::shared_ptr<struct tm> localtime_shared(time_t t);

// Local wall clock minus UTC at the instant `t`, in hours (east positive, daylight saving
// included): difftime(timegm(localtime_r(t)), timegm(gmtime_r(t))) / 3600. Failures (also
// "Failed to convert UNIX time to local struct tm", a posix::errno_exc_t, when localtime_r
// fails) get the trace line "CDateTime: Failed to get UTC offset.". The form without argument
// takes t = time(nullptr).
double get_utc_offset_hours(time_t t);
double get_utc_offset_hours();
// get_utc_offset_hours * 3600, truncated toward zero; fails as that does.
int64_t get_utc_offset_seconds(time_t t);
int64_t get_utc_offset_seconds();

namespace detail {
// gmtime_shared into a caller's record, without the heap: the same zeroing and the same error.
void gmtime_required(time_t t, struct tm& out);
// localtime_shared of `t`, or posix::errno_exc_t "Failed to convert UNIX time to local
// struct tm" with the current errno when it is empty.
boost::shared_ptr<struct tm> localtime_required(time_t t);
}  // namespace detail

}  // namespace datetime
