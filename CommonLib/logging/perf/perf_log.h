// perf::CPerfLog: the process-wide binary performance log. It owns the event filter
// (perf_event_filter.h), which decides which event ids are recorded, and the file writer
// (perf_log_writer.h). It starts disabled: the filter is empty, so every event is rejected by
// the enabled test before anything is built, and there is no writer. perf::InitPerfLog and
// perf::InitWanPerfLog start it; no program of the system calls them. Events are logged with
// perf::LogEvent (log_event.h):
//
//   perf::InitPerfLog(CAgentOptions::Instance());   // fills the filter from the Collect options
//   if (perf::IsEventEnabled(0x105)) { ... }
//   perf::FlushPerfLog();
//
// Thread-safety: the filter is read without a lock, so a program fills it (InitPerfLog,
// InitWanPerfLog or GetFilter) before other threads log events. The writer pointer is taken
// with its reference count for each Write and Flush, so a writer that Open or Close drops stays
// alive until the calls still using it return. The log lives to the very end of the process;
// at exit its writer is dropped (and flushes what it holds).
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/perf/perf_event_filter.h"
#include "CommonLib/logging/perf/perf_log_writer.h"

class CAgentOptions;

namespace perf {

class CPerfLog {
public:
    // The process-wide log, created empty on first use (thread-safe).
    static CPerfLog& Instance();

    CPerfLog(const CPerfLog&) = delete;
    CPerfLog& operator=(const CPerfLog&) = delete;

    // Drops the current writer (it flushes), makes a new one on `path` with `buffer_size`
    // (its exception passes, leaving no writer), marks the log initialised and logs the start
    // records 0x1203 (int 2), 0x1202 (ticks per second of the monotonic clock) and 0x1201
    // (local date and time of day, each (a << 32) + (b << 16) + c of the broken-down fields),
    // each only when the filter lets it through.
    void Open(const std::string& path, uint64_t buffer_size);
    // Drops the writer; the filter and the initialised flag stay.
    void Close();
    // Forwarded to the current writer; nothing without one.
    void Write(uint32_t id, uint64_t length, const void* payload);
    void Flush();
    bool IsInitialized() const { return initialized_; }
    CPerfEventFilter& GetFilter() { return filter_; }
    const CPerfEventFilter& GetFilter() const { return filter_; }

private:
    CPerfLog() = default;
    boost::shared_ptr<CPerfLogWriter> writer() const;

    bool initialized_ = false;
    CPerfEventFilter filter_;
    boost::shared_ptr<CPerfLogWriter> writer_;  // read and replaced through atomic operations
};

// The filter of CPerfLog::Instance: the id / any id of its group is recorded.
bool IsEventEnabled(uint32_t id);
bool IsEventGroupEnabled(uint32_t id);
// Whether the log was ever opened.
bool IsPerfLogInitialized();
// CPerfLog::Instance().Flush().
void FlushPerfLog();

// Starts the agent's log: path BuildPerfLogPath("Agent") (nothing when ""), the filter from
// the Collect options of `options` (nothing more when it stays empty: no file, no line), the
// message "Performance log is enabled, path: '%1'." on the general section, then Open with the
// option PerfBufSize. A standard exception is logged as "Failed to initialize performance
// log." with it, never passed on.
void InitPerfLog(const CAgentOptions& options);
// Starts the WAN service's log: BuildPerfLogPath("WanSvc"), FillWanPreset, Open with 10 MiB,
// then the same message; exceptions as InitPerfLog.
void InitWanPerfLog();

}  // namespace perf
