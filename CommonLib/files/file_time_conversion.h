// Conversion of Unix times to the tick timestamp: the unsigned 64-bit count of 100-ns
// intervals since 1601-01-01 00:00:00 UTC that file times and the system's FILETIME hold.
//
//   timeval now;
//   gettimeofday(&now, nullptr);
//   const uint64_t ticks = util::timeval_to_filetime(now);
//
// 116444736000000000 (0x19DB1DED53E8000) is the tick count from 1601-01-01 to 1970-01-01.
// Pure; any thread.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <ctime>

namespace util {

// seconds * 10000000 + microseconds * 10 + 116444736000000000, in unsigned 64-bit arithmetic
// (a time before 1601 wraps). Cannot fail.
uint64_t timeval_to_filetime(const timeval& time) noexcept;
// seconds * 10000000 + 116444736000000000, likewise unsigned. Cannot fail.
uint64_t unix_time_to_filetime(time_t seconds) noexcept;

}  // namespace util
