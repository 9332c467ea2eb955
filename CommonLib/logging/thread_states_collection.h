// monitoring::CThreadStatesCollection: the process-wide registry of the threads that run
// through the system's thread layer, keyed by thread id, with their open traces
// (thread_state.h). Thread bodies register with a monitoring::CThreadStateGuard; scoped traces
// push and pop function entries on the calling thread's state; DumpStates writes all of them
// into the log, DumpStatesToFile into the trace file (SetTraceFilePath).
//
//   boost::shared_ptr<monitoring::CThreadState> me =
//       monitoring::CThreadStatesCollection::Instance()->GetCurrentThreadState();  // empty if unknown
//
// Thread-safety: a readers-writer lock guards the map; registration takes it exclusively,
// look-ups and dumps shared. Each state guards its own stack.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/thread_state.h"

namespace monitoring {

class CThreadStatesCollection {
public:
    CThreadStatesCollection() = default;
    CThreadStatesCollection(const CThreadStatesCollection&) = delete;
    CThreadStatesCollection& operator=(const CThreadStatesCollection&) = delete;

    // The process-wide registry, created on first call (thread-safe) and kept to the very end
    // of the process, so traces in exit code still find it.
    static boost::shared_ptr<CThreadStatesCollection> Instance();

    // Stores `state` under its thread id, replacing a state stored there before.
    void RegisterThread(const boost::shared_ptr<CThreadState>& state);
    // Removes whatever is stored under the state's thread id; nothing when there is none.
    void UnregisterThread(const boost::shared_ptr<CThreadState>& state) noexcept;
    // The calling thread's state, or an empty pointer for a thread that is not registered.
    boost::shared_ptr<CThreadState> GetCurrentThreadState() const;
    // LogState of every registered state in ascending thread-id order.
    void DumpStates() const;
    // The trace file becomes `path` + ".trace"; an empty path clears it.
    void SetTraceFilePath(const std::string& path);
    // Replaces the content of the trace file with the WriteTo blocks of every registered state
    // in ascending thread-id order. Writes only into a file that exists: without a trace file
    // path or without the file nothing happens, and no file is made. A failure to open raises
    // posix::errno_exc_t "POSIX: Failed to open file [%1] for read/write access."; write
    // errors pass too and leave the file truncated or partly written.
    void DumpStatesToFile() const;

    // Whether thread start and finish lines are written; true at creation.
    void SetLoggingEnabled(bool enabled) { logging_enabled_.store(enabled); }
    bool IsLoggingEnabled() const { return logging_enabled_.load(); }

private:
    mutable std::shared_mutex mutex_;
    std::map<uint64_t, boost::shared_ptr<CThreadState>> states_;  // guarded by mutex_
    std::string trace_file_path_;                                 // guarded by mutex_
    std::atomic<bool> logging_enabled_{true};
};

}  // namespace monitoring
