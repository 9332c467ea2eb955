// Small process-level facts every layer uses: process and thread ids, the 32-bit
// millisecond tick for time-outs, a millisecond sleep and the readable name of a type.
//
//   const uint32_t start = util::get_tick_count();
//   ...
//   const uint32_t elapsed_ms = util::get_tick_count() - start;  // right across one wrap
#pragma once

#include <cstdint>
#include <string>

#include <sys/types.h>

namespace util {

// The process id (getpid). Thread-safe.
pid_t get_current_pid();

// The calling thread's POSIX handle (pthread_self) as a number; unique among live threads.
uint64_t get_current_thread_id();

// Milliseconds of the wall clock modulo 2^32 (gettimeofday). Wraps about every 49.7 days;
// the unsigned difference of two ticks is the elapsed time, also across one wrap.
uint32_t get_tick_count();

}  // namespace util

namespace synch {

// Suspends the calling thread for `ms` milliseconds against a monotonic deadline, so early
// wake-ups do not shorten it and wall-clock changes do not stretch it. 0 or less returns at
// once. An interruption point of Boost.Thread: throws boost::thread_interrupted when the
// calling Boost thread's interruption was requested.
void sleep_ms(int32_t ms);

}  // namespace synch

// The readable form of a mangled type name ("N4guid6guid_tE" gives "guid::guid_t");
// the name unchanged when the run-time library cannot demangle it. Never throws on
// a failed demangling.
std::string DemangleTypeName(const char* mangled);
