// Calendar-time helpers: the C library's conversions between time_t seconds (since
// 1970-01-01 00:00:00 UTC) and the broken-down time struct tm (year since 1900, month 0..11),
// with the system's error reporting. Three forms of each conversion:
// - checked: fills a caller's record or throws exc::runtime_exc_t with a fixed text;
// - try_: fills a caller's record and says whether it worked; never throws, never allocates
//   (the form for hot paths such as the log line's time stamp);
// - shared: a new heap record in a boost::shared_ptr, empty on failure (or checked).
//
//   struct tm utc;
//   util::gmtime_checked(seconds, utc);            // throws on a year that does not fit an int
//   const time_t back = util::timegm_checked(utc);  // throws on -1
//
// Every helper that fills a record first zeroes all of its bytes (tm_gmtoff and tm_zone too).
// All are reentrant (the _r forms of the C functions) and keep no state; any thread may call
// them. The local forms follow the process's time-zone setting (TZ) as the C library keeps it.
// errno is unchanged across the formatting of an error text.
#pragma once

#include <ctime>
#include <string>

#include <boost/shared_ptr.hpp>

namespace util {

// The UTC calendar form of `t` into `out`. Throws exc::runtime_exc_t
// "Failed to convert DateTime to calendar time. Time: {}" with t in signed decimal; `out` is
// then not to be used.
void gmtime_checked(time_t t, struct tm& out);
// The local calendar form of `t` into `out`. Throws exc::runtime_exc_t
// "Failed to convert DateTime to local time. Time: {}".
void localtime_checked(time_t t, struct tm& out);
// Non-throwing twins: true when the conversion succeeded.
bool try_gmtime(time_t t, struct tm& out) noexcept;
bool try_localtime(time_t t, struct tm& out) noexcept;

// timegm of a copy of `record` (normalised as timegm normalises; the caller's record is left
// alone). A result of -1 throws exc::runtime_exc_t "Failed to convert calendar time to Unix
// time.", so the instant 1969-12-31 23:59:59 UTC cannot pass through it.
time_t timegm_checked(const struct tm& record);
// Non-throwing twin that tells the two meanings of -1 apart: true with `out` set when timegm
// succeeded (also for 1969-12-31 23:59:59, whose Unix time is -1), false when it failed.
bool try_timegm(const struct tm& record, time_t& out) noexcept;
// Throwing form of try_timegm: a failure throws the text of timegm_checked, a genuine -1 is
// returned. The setters and parsers of the date-time values store through it, so a failed
// conversion never stores -1.
time_t timegm_exact(const struct tm& record);

// A new zeroed record filled by gmtime_r / localtime_r; an empty pointer when the conversion
// fails. The caller owns the only reference. Allocation failure propagates.
boost::shared_ptr<struct tm> gmtime_shared(time_t t);
boost::shared_ptr<struct tm> localtime_shared(time_t t);
// The same, checked: the errors of gmtime_checked / localtime_checked; an empty holder (which
// make_shared never gives) raises exc::CKavorInternalError "boost::shared_ptr<tm> is null".
boost::shared_ptr<struct tm> gmtime_shared_checked(time_t t);
boost::shared_ptr<struct tm> localtime_shared_checked(time_t t);

// strftime of `record` with `format` into the 256-byte buffer of the date-time texts: true
// with `out` set to the text; false, `out` unchanged, when strftime gives 0 bytes (an empty
// result, or one of 256 bytes or more). Each caller raises its own text for false.
bool try_strftime(const struct tm& record, const std::string& format, std::string& out);

// ctime_r's text of `t` in local time, newline kept ("Thu Jan  1 00:00:00 1970\n"); the empty
// text when ctime_r fails.
std::string ctime_string(time_t t);

// The offset of local time from UTC at the instant `now`, in hours, east positive, daylight
// saving included (2.0 under Central European Summer Time, 5.5 in India). Throws the errors of
// gmtime_checked and localtime_checked. The form without argument takes now = time(NULL).
double get_utc_offset_hours(time_t now);
double get_utc_offset_hours();
// Minutes to add to local time to get UTC: -offset * 60 truncated toward zero (-120 for an
// offset of 2 hours, 330 for -5.5). Fails as get_utc_offset_hours.
long get_utc_bias_minutes(time_t now);
long get_utc_bias_minutes();

// The UTC time `t` as wide text "%4d-%02d-%02dT%02d:%02d:%02d" (year at least four characters,
// space-padded; no fraction, no zone designator): 2024-03-05T07:08:09. Throws the errors of
// gmtime_shared_checked and of util::mb_to_wide. The form without argument takes time(NULL).
std::wstring get_time_iso(time_t t);
std::wstring get_current_time_iso();

namespace detail {
// difftime(timegm(local), timegm(utc)) / 3600 on copies of the two calendar forms of one
// instant: the offset formula of get_utc_offset_hours and of datetime::get_utc_offset_hours,
// which differ only in how they obtain the forms and report failures.
double utc_offset_hours(const struct tm& utc, const struct tm& local);
}  // namespace detail

}  // namespace util
