// datetime::CDateTime: a date-time with a kind: the seconds are either UTC (seconds since
// 1970-01-01 00:00:00 UTC) or the local wall-clock date and time encoded as if it were UTC
// (timegm of the local broken-down time). The schedule calendar and the job scheduler use its
// calendar operations; the revocation cache, the typed command arguments and the XML
// accessors use it for the current time, comparisons and text.
//
//   datetime::CDateTime t = datetime::CDateTime::NowUtc();
//   t.SetTime(3, 0, 0);                                   // today 03:00:00, same kind
//   const DayOfWeek day = t.GetDayOfWeek();
//   const std::string text = t.ToString("%Y-%m-%d %H:%M:%S");
//
// Rules:
// - Seconds 0 is the unset value. A value is valid when its seconds are not 0 and their UTC
//   calendar form has a year of 1900 or later; its valid seconds are its seconds when valid,
//   else 0. Comparisons, operator+ / operator- and GetUnixTime use the valid seconds; the
//   field operations use the raw seconds (an unset value reads 1970-01-01 00:00:00).
// - Broken-down fields always come from gmtime_r of the seconds, whatever the kind, so for a
//   local value they are the local wall-clock fields. The kind takes part in nothing but
//   IsUtc / IsLocal: a UTC and a local value with equal seconds are equal.
// - Operations that can fail add one trace line naming themselves ("CDateTime: Failed to set
//   time.") to any standard exception that passes through and rethrow it.
//
// A plain copyable value without shared state; the C library calls are the reentrant ones,
// so any thread may use its own values. Local time follows the process's time zone.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "CommonLib/text/day_of_week.h"
#include "CommonLib/text/month.h"
#include "CommonLib/text/system_time.h"

namespace datetime {

class TimeSpan;

class CDateTime {
public:
    // Seconds 0 (unset), nanoseconds 0, the given kind (true = UTC).
    explicit CDateTime(bool utc);
    // The given seconds and kind, nanoseconds 0; no check.
    CDateTime(time_t seconds, bool utc);
    // Seconds, nanoseconds and kind. Nanoseconds above 999999999 throw exc::runtime_exc_t
    // "Unable to create CDateTime object: nanoseconds limit exceeded. Time: [{}], nanoseconds: [{}]".
    CDateTime(time_t seconds, unsigned nanoseconds, bool utc);
    // timegm of {year - 1900, month - 1, day, hour, minute, second} (not range-checked;
    // timegm normalises: February 30 is March 1), the day of week ignored; milliseconds of
    // 1000 or more then throw exc::runtime_exc_t "Unable to create CDateTime object:
    // milliseconds limit exceeded. Time: [{}], milliseconds: [{}]"; else nanoseconds =
    // milliseconds * 1000000.
    CDateTime(const SYSTEMTIME& time, bool utc);

    // The current time: UTC / local wall clock, nanoseconds 0. Failures get the trace line
    // "CDateTime: Failed to get current UTC time." / "CDateTime: Failed to get current Local
    // time.". The forms with an argument take the current time as given (`now`, Unix seconds).
    static CDateTime NowUtc();
    static CDateTime NowUtc(time_t now);
    static CDateTime NowLocal();
    static CDateTime NowLocal(time_t now);
    // Seconds 2147483647 (2038-01-19 03:14:07), or 2147472000 (2038-01-19 00:00:00) when
    // `dateOnly`; nanoseconds 0; the given kind.
    static CDateTime MaxValue(bool utc, bool dateOnly);

    bool IsUtc() const { return utc_; }
    bool IsLocal() const { return !utc_; }
    // See the rules above.
    bool IsValid() const;
    time_t GetUnixTime() const;
    unsigned GetNanoseconds() const { return nanoseconds_; }

    // By valid seconds (signed), then nanoseconds (unsigned); the kinds are not compared.
    bool operator==(const CDateTime& other) const;
    bool operator!=(const CDateTime& other) const;
    bool operator<(const CDateTime& other) const;
    bool operator<=(const CDateTime& other) const;
    bool operator>(const CDateTime& other) const;
    bool operator>=(const CDateTime& other) const;

    // The valid seconds plus / minus the span's seconds, same nanoseconds and kind. The sum
    // wraps modulo 2^64 (a result far outside the calendar then fails its field operations).
    CDateTime operator+(const TimeSpan& span) const;
    CDateTime operator-(const TimeSpan& span) const;

    // Sets the time of day, keeping date, nanoseconds and kind. Checks, in this order, hours
    // 0..23 ("Incorrect value of Hours: [%1]."), minutes 0..59 ("Incorrect value of Minutes:
    // [%1].") and seconds 0..60 ("Incorrect value of Seconds: [%1]."), each an
    // exc::runtime_exc_t; second 60 rolls over into the next minute. Trace line
    // "CDateTime: Failed to set time."; on failure the value is unchanged.
    void SetTime(uint8_t hours, uint8_t minutes, uint8_t seconds);
    // Sets the date, keeping time of day, nanoseconds and kind. Checks, in this order, year
    // 1970..292277026596 ("Incorrect value of Year: [%1]. Maximum possible value: [%2]."),
    // that the year fits an int (the cast error), month 1..12 ("Incorrect value of Month:
    // [%1].") and day 1..31 ("Incorrect value of Day: [%1]."); a day past the month's end
    // rolls over (2021-02-31 is 2021-03-03). Trace line "CDateTime: Failed to set date.";
    // on failure the value is unchanged.
    void SetDate(uint64_t year, uint8_t month, uint8_t day);
    // The full year, month 1..12 and day 1..31, each range-tested into its type (a year before
    // 0 raises the cast error). Trace line "CDateTime: Failed to get date.".
    void GetDate(uint64_t& year, uint8_t& month, uint8_t& day) const;
    // The month 1..12. Trace line "CDateTime: Failed to get month.".
    uint8_t GetMonthNumber() const;
    // The Month (0 = January); a month number above 12 throws "Wrong month [%1]." with the
    // zero-based value. Trace line "CDateTime: Failed to get current month.".
    Month GetMonth() const;
    // The day of the month. Trace line "CDateTime: Failed to get day.".
    uint8_t GetDay() const;

    // Calendar queries through boost.gregorian (years 1400..9999 with boost's own errors, a
    // year above 65535 the cast error); failures get "CDateTime: Failed to get month info."
    // and then the line of the query.
    // The day of the week (0 = Sunday). Line "CDateTime: Failed to get today's day of week.".
    DayOfWeek GetDayOfWeek() const;
    // The length of the month, 28..31. Line "CDateTime: Failed to get last day number for
    // current month.".
    uint64_t GetLastDayOfMonth() const;
    // The ascending day numbers of the month that fall on `day` (four or five). Trace line
    // "CDateTime: Failed to get days of month by day of week.". A value outside 0..6 is not
    // checked; the list is then not fixed (never out of the month).
    std::vector<uint64_t> GetDaysOfMonthByDayOfWeek(DayOfWeek day) const;

    // strftime of gmtime_r of the raw seconds, whatever the kind, into a 256-byte buffer; the
    // nanoseconds are not shown. An empty result (also output of 256 bytes or more) throws
    // exc::runtime_exc_t "Failed to convert CDateTime to string with format [%1]."; a failing
    // calendar conversion raises the posix::errno_exc_t of datetime::gmtime_shared.
    std::string ToString(const std::string& format) const;
    // Reads `text` with `format` (boost.date_time's time_input_facet in the classic locale;
    // strftime letters), seconds = timegm of the result, nanoseconds 0, the given kind; text
    // after what the format consumes and fractional seconds are ignored. Nothing parsed throws
    // exc::runtime_exc_t "Failed to convert string [%1] with date format [%2] to CDateTime.";
    // that and any other standard exception get the trace line "CDateTime: Failed to convert
    // from string [%1]." with the text.
    static CDateTime Parse(const std::string& text, const std::string& format, bool utc);

private:
    // The valid seconds.
    time_t valid_seconds() const;

    time_t seconds_;
    uint32_t nanoseconds_;
    bool utc_;
};

}  // namespace datetime
