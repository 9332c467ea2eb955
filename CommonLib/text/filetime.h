// FILETIME, the tick timestamp: an unsigned 64-bit count of 100-ns intervals since
// 1601-01-01 00:00:00 UTC, held as two unsigned 32-bit halves, low then high, so that in
// memory the pair is the little-endian 64-bit count. Flush deadlines, key creation times,
// message time values and the performance log use it.
//
//   FILETIME deadline;
//   util::get_system_time_as_filetime(deadline);
//   util::filetime_add_ms(deadline, 500);
//   if (now > deadline) { ... }
//
// 10000 ticks make a millisecond, 10000000 a second; 1970-01-01 is 116444736000000000.
// Arithmetic is unsigned 64-bit and wraps modulo 2^64 without a test. No shared state: every
// operation works on its arguments only and may run on any thread.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <ctime>
#include <string>

struct FILETIME {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;

    FILETIME() = default;
    FILETIME(const FILETIME& other) = default;
    FILETIME& operator=(const FILETIME& other) = default;

    // The order of the 64-bit counts: high halves first, then low halves, both unsigned.
    // There is no greater-or-equal operator.
    bool operator<(const FILETIME& other) const;
    bool operator>(const FILETIME& other) const;
    bool operator<=(const FILETIME& other) const;
    // Both halves equal.
    bool operator==(const FILETIME& other) const;
};

namespace util {

// The tick arithmetic that FILETIME and util::CDateTime share: ticks per millisecond and per
// second, and the seconds and the ticks from 1601-01-01 to 1970-01-01.
constexpr uint64_t kFiletimeTicksPerMs = 10000u;
constexpr uint64_t kFiletimeTicksPerSecond = 10000000u;
constexpr int64_t kFiletimeEpochSeconds = 11644473600;
constexpr uint64_t kFiletimeEpochTicks = 116444736000000000u;

// The record as its 64-bit tick count, and back.
uint64_t filetime_to_ticks(const FILETIME& time);
FILETIME filetime_from_ticks(uint64_t ticks);

// The current UTC time (gettimeofday, microsecond resolution) as ticks.
void get_system_time_as_filetime(FILETIME& out);
// The current local wall-clock time as ticks: the local calendar form of the seconds read as
// if it were UTC, daylight saving included, microseconds kept. Throws the local-time error of
// util::localtime_checked. The second form takes the current time as given (`now`).
void get_local_time_as_filetime(FILETIME& out);
void get_local_time_as_filetime(FILETIME& out, const timeval& now);

// ticks / 10000 (milliseconds since 1601) and ticks / 10000000 (seconds since 1601).
uint64_t filetime_to_ms(const FILETIME& time);
uint64_t filetime_to_seconds(const FILETIME& time);
// ticks / 10000000 - 11644473600: Unix seconds, the sub-second part dropped.
time_t filetime_to_unix_time(const FILETIME& time);

// ticks += ms * 10000 / ticks -= ms * 10000 / ticks -= s * 10000000, wrapping; each returns
// `time` itself.
FILETIME& filetime_add_ms(FILETIME& time, uint64_t ms);
FILETIME& filetime_sub_ms(FILETIME& time, uint64_t ms);
FILETIME& filetime_sub_seconds(FILETIME& time, uint64_t seconds);

// Readable UTC text "D/M/YYYY HH:MM:SS": day, month and year without leading zeros, the time
// zero-padded, no sub-second part ("5/3/2024 07:08:09"). A failing calendar conversion raises
// the posix::errno_exc_t of datetime::gmtime_shared.
std::string filetime_to_string(const FILETIME& time);
// "<high>:<low>" in unsigned decimal ("7:5").
std::string filetime_to_pair_string(const FILETIME& time);
// Reads "<high>:<low>" into `out`; a text without ':' gives both halves its one number. Each
// part is read with from_text<unsigned int> (leading white space and a sign allowed, reading
// stops at the first non-digit). A part without a digit (also an empty part) raises
// exc::runtime_exc_t "Cannot convert string value to unsigned integer. Given string: [%1].";
// a number above 4294967295 raises the cast error "Unable to cast value from [m] to [j].
// Value: [%3]" instead of keeping its low 32 bits. On failure `out` is unchanged.
void filetime_from_string(const std::string& text, FILETIME& out);

}  // namespace util
