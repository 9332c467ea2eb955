/*
 * Keeps one process-wide log whose filter decides which events pass and whose writer, when there
 * is one, takes the records. The start functions fill the filter first and open the writer second,
 * because Open at once logs start records that are subject to that filter. Write and Flush take
 * their own reference to the writer through an atomic load, so Open and Close can swap it while
 * other threads log. Without a writer both do nothing.
 */
#include "CommonLib/logging/perf/perf_log.h"

#include <time.h>

#include <exception>
#include <memory>

#include <boost/make_shared.hpp>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/logging/log_exception.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/perf/log_event.h"
#include "CommonLib/text/calendar_time.h"

namespace perf {
namespace {

constexpr uint64_t kWanBufferSize = 10485760;

// Drops the writer at exit (it flushes), while the log object itself lives on for code that
// still asks the filter during the process's end.
struct exit_closer_t {
    ~exit_closer_t() { CPerfLog::Instance().Close(); }
};

uint64_t monotonic_ticks_per_second() {
    timespec resolution{};
    ::clock_getres(CLOCK_MONOTONIC, &resolution);
    // A failed clock_getres leaves the zeroed struct as it was, so this covers that case too and
    // avoids dividing by zero. A resolution of 4,000,000 ns gives 250 ticks.
    if (resolution.tv_nsec == 0) {
        return 0;
    }
    // In whole nanoseconds: 1.0 / (1 * 1e-9) in doubles is 999999999.99999988, one short of the
    // 1,000,000,000 ticks a 1 ns clock has.
    return 1000000000u / static_cast<uint64_t>(resolution.tv_nsec);
}

void log_start_records() {
    LogEvent(0x1203, 2);
    LogEvent(0x1202, CPerfEventArg(monotonic_ticks_per_second()));
    uint64_t date = 0;
    uint64_t time_of_day = 0;
    const boost::shared_ptr<struct tm> local = util::localtime_shared(::time(nullptr));
    if (local) {
        // tm_year counts from 1900 and tm_mon from 0, so 15 March 2024 is packed as (124 << 32) +
        // (2 << 16) + 15. Without a local time both values are logged as 0.
        date = (static_cast<uint64_t>(local->tm_year) << 32) + (static_cast<uint64_t>(local->tm_mon) << 16) +
               static_cast<uint64_t>(local->tm_mday);
        time_of_day = (static_cast<uint64_t>(local->tm_hour) << 32) +
                      (static_cast<uint64_t>(local->tm_min) << 16) + static_cast<uint64_t>(local->tm_sec);
    }
    LogEvent(0x1201, CPerfEventArg(date), CPerfEventArg(time_of_day));
}

void log_enabled(const std::string& path) {
    logging::general_section().message("Performance log is enabled, path: '%1'.", path);
}

}  // namespace

CPerfLog& CPerfLog::Instance() {
    // Never deleted, so the filter stays readable after the destructor of closer has dropped the
    // writer at exit.
    static CPerfLog* const instance = new CPerfLog();
    static const exit_closer_t closer;
    return *instance;
}

boost::shared_ptr<CPerfLogWriter> CPerfLog::writer() const {
    return boost::atomic_load(&writer_);
}

void CPerfLog::Open(const std::string& path, uint64_t buffer_size) {
    // The old writer is released before the new one is built; if that construction throws, no
    // writer remains and the initialised flag keeps its earlier value.
    boost::atomic_store(&writer_, boost::shared_ptr<CPerfLogWriter>());
    boost::atomic_store(&writer_, boost::make_shared<CPerfLogWriter>(path, buffer_size));
    initialized_ = true;
    log_start_records();
}

void CPerfLog::Close() {
    boost::atomic_store(&writer_, boost::shared_ptr<CPerfLogWriter>());
}

void CPerfLog::Write(uint32_t id, uint64_t length, const void* payload) {
    const boost::shared_ptr<CPerfLogWriter> current = writer();
    if (current) {
        current->Write(id, length, payload);
    }
}

void CPerfLog::Flush() {
    const boost::shared_ptr<CPerfLogWriter> current = writer();
    if (current) {
        current->Flush();
    }
}

bool IsEventEnabled(uint32_t id) {
    return CPerfLog::Instance().GetFilter().IsEventEnabled(id);
}

bool IsEventGroupEnabled(uint32_t id) {
    return CPerfLog::Instance().GetFilter().IsGroupEnabled(id);
}

bool IsPerfLogInitialized() {
    return CPerfLog::Instance().IsInitialized();
}

void FlushPerfLog() {
    CPerfLog::Instance().Flush();
}

void InitPerfLog(const CAgentOptions& options) {
    try {
        const std::string path = BuildPerfLogPath("Agent");
        if (path.empty()) {
            return;
        }
        CPerfLog& log = CPerfLog::Instance();
        log.GetFilter().FillFromAgentOptions(options);
        // An empty filter would reject every event, so no file is opened for it.
        if (log.GetFilter().IsEmpty()) {
            return;
        }
        log_enabled(path);
        log.Open(path, options.GetPerfBufSize());
    } catch (const std::exception& e) {
        logging::log_exception("Failed to initialize performance log.", e);
    }
}

void InitWanPerfLog() {
    try {
        const std::string path = BuildPerfLogPath("WanSvc");
        if (path.empty()) {
            return;
        }
        CPerfLog& log = CPerfLog::Instance();
        log.GetFilter().FillWanPreset();
        log.Open(path, kWanBufferSize);
        // Logged only once Open has succeeded, whereas InitPerfLog logs it beforehand.
        log_enabled(path);
    } catch (const std::exception& e) {
        logging::log_exception("Failed to initialize performance log.", e);
    }
}

}  // namespace perf
