// util::CDateTime: the system's point in time, a UTC instant with nanosecond resolution,
// copied by value. The database and the date-time command arguments keep it as the text
// "%Y-%m-%d %H:%M:%S" (UTC, whole seconds), file metadata as its binary form, file stamps as
// a struct timespec, tokens as Unix seconds. It also converts to and from SYSTEMTIME, the
// tick timestamp (FILETIME's 64-bit count), local wall-clock time, ISO 8601 and RFC 1123.
//
//   const util::CDateTime t = util::CDateTime::Parse("2024-03-05 07:08:09", "%Y-%m-%d %H:%M:%S");
//   t.ToString();                         // "2024-03-05 07:08:09"
//   t.ToFileTime();                       // ticks since 1601
//   t.Serialize(stream, 1);               // 8 bytes of seconds, 4 of nanoseconds
//
// Rules:
// - Fields: seconds (signed 64-bit Unix time) and nanoseconds (0..999999999; every
//   constructor and setter enforces the bound, DeSerialize stores what it reads).
// - The default value is seconds 0. A value is valid when its seconds are not 0 and their UTC
//   calendar form exists with a year of 1900 or later: 1970-01-01 00:00:00 itself and every
//   instant before 1900 are invalid. GetUnixTime, ToTimespec, comparisons and ToLocal take an
//   invalid value's seconds as 0; the calendar accessors and ToString use the raw seconds.
// - Calendar fields follow struct tm: year since 1900, month 0..11.
// - Setters and parsers that go through timegm raise exc::runtime_exc_t "Failed to convert
//   calendar time to Unix time." when it fails and leave the value unchanged; they never
//   store -1 for a failure (1969-12-31 23:59:59 itself is stored).
// - Texts of errors show the seconds as signed decimal, milli- and nanoseconds as unsigned.
//
// A value has no shared state and is not synchronised; every operation may run on any thread
// (reentrant C calls, a stream object per Parse). ToLocal and ToLocalString read the process's
// time-zone setting.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "CommonLib/text/system_time.h"

namespace io {
class io_dev_redirector_t;
}  // namespace io

namespace util {

class CDateTime {
public:
    static constexpr uint32_t kMaxNanoseconds = 999999999u;

    // Seconds 0, nanoseconds 0 (invalid).
    CDateTime();
    // Seconds t, nanoseconds 0.
    explicit CDateTime(const time_t& t);
    // Seconds t and `nanoseconds`; above 999999999 throws exc::runtime_exc_t "Unable to create
    // CDateTime object: nanoseconds limit exceeded. UtcTime: [{}], nanoseconds: [{}]".
    CDateTime(const time_t& t, uint32_t nanoseconds);
    // tv_sec and tv_nsec; a tv_nsec outside 0..4294967295 raises the cast error
    // (exc::CRuntimeExcWithStack, "l" to "j"), one above 999999999 the nanoseconds text.
    explicit CDateTime(const timespec& time);
    // timegm of {year - 1900, month - 1, day, hour, minute, second} (fields out of range are
    // normalised: 2024-02-30 is 2024-03-01), the day of week ignored; then milliseconds above
    // 999 throw exc::runtime_exc_t "Unable to create CDateTime object: milliseconds limit
    // exceeded. UtcTime: [{}], milliseconds: [{}]"; else nanoseconds = milliseconds * 1000000.
    explicit CDateTime(const SYSTEMTIME& time);

    static CDateTime FromSystemTime(const SYSTEMTIME& time);
    // Reads the version-0 binary form (seconds only).
    static CDateTime FromStream(io::io_dev_redirector_t& stream);
    static CDateTime FromUnixTime(time_t t);
    // seconds = ticks / 10000000 - 11644473600, nanoseconds = (ticks % 10000000) * 100.
    static CDateTime FromFileTime(uint64_t ticks);
    // time(NULL) in whole seconds.
    static CDateTime Now();
    // 2147483647 (2038-01-19 03:14:07 UTC).
    static CDateTime MaxValue();

    bool IsValid() const;
    // The seconds when valid, else 0.
    time_t GetUnixTime() const;
    // {seconds, nanoseconds} when valid, else {0, 0}.
    timespec ToTimespec() const;
    uint32_t GetMilliseconds() const { return nanoseconds_ / 1000000u; }
    uint32_t GetNanoseconds() const { return nanoseconds_; }

    // One field of the UTC calendar form of the raw seconds (year since 1900, month 0..11,
    // day 1..31, ...). Throws the error of util::gmtime_checked.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    // Overwrite one field of the UTC calendar form with the argument as it is (year since 1900,
    // month 0..11, ...) and store timegm of the result, which normalises (SetMonth(12) is
    // January of the next year); nanoseconds kept. Fail as the rules say.
    void SetYear(int year);
    void SetMonth(int month);
    void SetDay(int day);
    void SetHour(int hour);
    void SetMinute(int minute);
    void SetSecond(int second);
    // nanoseconds = milliseconds * 1000000; above 999 throws exc::runtime_exc_t "Unable to set
    // milliseconds due to a limit violation. Nanoseconds: [{}]" with that product (64-bit, so
    // 5000 shows 5000000000); the value is then unchanged.
    void SetMilliseconds(uint32_t milliseconds);
    // Above 999999999 throws "Unable to set nanoseconds due to a limit violation.
    // Nanoseconds: [{}]"; the value is then unchanged.
    void SetNanoseconds(uint32_t nanoseconds);

    // seconds * 10000000 + nanoseconds / 100 + 116444736000000000 on the raw seconds,
    // unsigned 64-bit.
    uint64_t ToFileTime() const;
    // All fields 0 when invalid; else the UTC calendar form with the full year, month 1..12,
    // day of week 0 and milliseconds, each field range-tested (cast error "i" to "t").
    SYSTEMTIME ToSystemTime() const;
    // The (valid) seconds shifted by the local offset in force now (util::get_utc_offset_hours)
    // / shifted back by `offsetHours`, in floating point truncated toward zero; nanoseconds
    // kept.
    CDateTime ToLocal() const;
    CDateTime FromLocal(double offsetHours) const;

    // By (valid seconds, nanoseconds): two invalid values with equal nanoseconds are equal.
    bool operator==(const CDateTime& other) const;
    bool operator!=(const CDateTime& other) const;
    bool operator<(const CDateTime& other) const;
    bool operator>(const CDateTime& other) const;

    // strftime of the UTC / local calendar form of the raw seconds into a 256-byte buffer; the
    // nanoseconds never appear. 0 bytes (empty output, or 256 bytes or more) throw
    // exc::runtime_exc_t "Can't convert DateTime to string with format [%1]."; the errors of
    // util::gmtime_checked / util::localtime_checked pass through.
    std::string ToString(const std::string& format) const;
    // ToString("%Y-%m-%d %H:%M:%S").
    std::string ToString() const;
    std::string ToLocalString(const std::string& format) const;

    // Reads `text` with std::get_time and the strftime-style `format` in the classic locale;
    // fields the format does not set stay 0 (a missing day of month is the last day of the
    // previous month); text after the format is ignored; nanoseconds 0. A failed extraction
    // throws exc::runtime_exc_t "Unable to convert string [%1] with date format [%2] to
    // DateTime.".
    static CDateTime Parse(const std::string& text, const std::string& format);
    // kind 0: ISO 8601, "%Y-%m-%dT%H:%M:%S" then nothing, "Z" or an offset "+hh:mm", "+hhmm"
    // or "+hh" (or with '-'), which is taken off to give UTC; an offset whose numbers cannot
    // be read logs the warning "Cannot get timezone from DateTime string: '%1'" on the general
    // log section and is ignored. kind 1: RFC 1123, "%a, %d %b %Y %H:%M:%S GMT". Another kind
    // throws exc::runtime_exc_t "CDateTime::fromString unknown format".
    static CDateTime fromString(const std::string& text, int kind);

    // Little-endian seconds (8 bytes), then nanoseconds (4 bytes) when `version` is 1; every
    // other version is the seconds-only form. A failure of the stream gets the message line
    // "CDateTime::Serialize: Can't serialize data.".
    void Serialize(io::io_dev_redirector_t& stream, int version) const;
    // Reads that form into this value; nanoseconds as read for version 1, else 0. A failure
    // gets the message line "CDateTime::DeSerialize: Can't deserialize data." (the seconds
    // may already hold what was read).
    void DeSerialize(io::io_dev_redirector_t& stream, int version);

private:
    time_t valid_seconds() const;
    // Applies `set` to the UTC calendar form and stores timegm of the result.
    template <typename Setter>
    void set_field(Setter set);

    int64_t seconds_;
    uint32_t nanoseconds_;
};

}  // namespace util
