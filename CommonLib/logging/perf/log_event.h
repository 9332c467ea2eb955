// The performance event API: components mark the moments that matter for performance
// analysis with an event id and a few typed arguments, recorded by the process-wide
// performance log (perf_log.h) when its filter lets the id through:
//
//   perf::LogEvent(0x105, fd, static_cast<int32_t>(count));        // write (enter)
//   perf::LogEvent(0x203, perf::CPerfEventArg(path));               // a text argument
//
// Every overload first asks perf::IsEventEnabled and does nothing else for a disabled id: no
// payload is built and nothing is allocated, so a disabled event costs one call. The fixed
// overloads pack their payload on the stack; the CPerfEventArg forms allocate the payload.
// Payload bytes per argument: the type byte (0 int, 1 file size, 3 text, 4 time), then the
// value (perf_record.h). Never throws because of the log; callable from any thread.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "CommonLib/logging/perf/perf_event_arg.h"

namespace perf {

// No payload (length 0).
void LogEvent(uint32_t id);
// 0, a (5 bytes).
void LogEvent(uint32_t id, int32_t a);
// 0, a, 1, b (14 bytes).
void LogEvent(uint32_t id, int32_t a, uint64_t b);
// 0, a, 0, b (10 bytes).
void LogEvent(uint32_t id, int32_t a, int32_t b);
// 0, a, 1, b, 0, c (19 bytes).
void LogEvent(uint32_t id, int32_t a, uint64_t b, int32_t c);
// Each argument's type and bytes in order.
void LogEvent(uint32_t id, const CPerfEventArg& a);
void LogEvent(uint32_t id, const CPerfEventArg& a, const CPerfEventArg& b);
void LogEvent(uint32_t id, const CPerfEventArg& a, const CPerfEventArg& b, const CPerfEventArg& c);
void LogEvent(uint32_t id, const CPerfEventArg& a, const CPerfEventArg& b, const CPerfEventArg& c,
              const CPerfEventArg& d);
void LogEvent(uint32_t id, const std::vector<const CPerfEventArg*>& args);
void LogEvent(uint32_t id, const std::list<CPerfEventArg>& args);

// Builds the payload of `args` and hands it to CPerfLog::Instance().Write, without asking the
// filter.
void SerializeEventArgs(uint32_t id, const std::vector<const CPerfEventArg*>& args);

}  // namespace perf
