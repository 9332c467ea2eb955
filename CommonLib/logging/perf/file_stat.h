// The file statistics counters of the performance log report (perf_log_text_report.h): the
// file events of one command section (seek, read, write, flush and preallocate, each an enter
// and an exit event, and the opening of a file) summed up per file and thread as ticks
// (nanoseconds of the monotonic clock) and bytes read:
//
//   perf::stat::CFileStatCollection files;
//   for (each event of the section) files.OnEvent(event);
//   const perf::stat::CFilePerThreadStatSelection reader = files.SelectByThread(thread_hash);
//   reader.SumReadTicks();
//
// An exit adds the time since the latest enter of its kind when it is later; a read exit also
// adds the byte count (argument 1) of its enter. Argument 0 of every file event is the file id.
// An event whose arguments have the wrong types raises the event's argument error and leaves
// the counters as they were. Not thread-safe: one report fills and reads one collection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/perf/perf_event.h"

namespace perf {
namespace stat {

// "None yet" for the first and the last time.
constexpr uint64_t kNoTime = ~uint64_t{0};

using event_ptr_t = boost::shared_ptr<const CPerfEvent>;

// One file.
class CFileStat {
public:
    explicit CFileStat(int32_t file_id) : file_id_(file_id) {}

    // The path is argument 1 (text) of the event, "CreateOrOpen (exit)".
    void SetPath(const CPerfEvent& event);
    int32_t GetFileId() const { return file_id_; }
    // Empty until an event names the file.
    const std::string& GetPath() const { return path_; }

private:
    int32_t file_id_;
    std::string path_;
};

// One file as used by one thread.
class CFilePerThreadStat {
public:
    CFilePerThreadStat(int32_t file_id, int32_t thread) : file_id_(file_id), thread_(thread) {}

    void OnSeekEnter(const event_ptr_t& event);
    void OnSeekExit(const event_ptr_t& event);
    void OnReadEnter(const event_ptr_t& event);
    void OnReadExit(const event_ptr_t& event);
    void OnWriteEnter(const event_ptr_t& event);
    void OnWriteExit(const event_ptr_t& event);
    void OnFlushEnter(const event_ptr_t& event);
    void OnFlushExit(const event_ptr_t& event);
    void OnPreallocateEnter(const event_ptr_t& event);
    void OnPreallocateExit(const event_ptr_t& event);

    int32_t GetFileId() const { return file_id_; }
    int32_t GetThread() const { return thread_; }
    // kNoTime until an event was counted.
    uint64_t GetFirstTime() const { return first_time_; }
    uint64_t GetLastTime() const { return last_time_; }
    uint64_t GetSeekTicks() const { return seek_ticks_; }
    uint64_t GetReadTicks() const { return read_ticks_; }
    uint64_t GetWriteTicks() const { return write_ticks_; }
    uint64_t GetPreallocateTicks() const { return preallocate_ticks_; }
    uint64_t GetBytesRead() const { return bytes_read_; }
    // How far, summed up, time stamps went back against the event counted before each.
    uint64_t GetBackwardSteps() const { return backward_steps_; }

private:
    void first_seen(uint64_t t);
    void last_seen(uint64_t t);
    // t - the pending enter's time when that is earlier, else 0.
    static uint64_t elapsed(const event_ptr_t& pending, uint64_t t);

    int32_t file_id_;
    int32_t thread_;
    uint64_t first_time_ = kNoTime;
    uint64_t last_time_ = kNoTime;
    uint64_t seek_ticks_ = 0;
    uint64_t read_ticks_ = 0;
    uint64_t write_ticks_ = 0;
    uint64_t preallocate_ticks_ = 0;
    uint64_t bytes_read_ = 0;
    uint64_t backward_steps_ = 0;
    event_ptr_t pending_seek_;
    event_ptr_t pending_read_;
    event_ptr_t pending_write_;
    event_ptr_t pending_flush_;
    event_ptr_t pending_preallocate_;
};

using file_thread_stat_ptr_t = boost::shared_ptr<CFilePerThreadStat>;

// Entries taken from a collection, sharing them with it, in the collection's order.
class CFilePerThreadStatSelection {
public:
    explicit CFilePerThreadStatSelection(std::vector<file_thread_stat_ptr_t> entries)
        : entries_(std::move(entries)) {}

    const std::vector<file_thread_stat_ptr_t>& GetEntries() const { return entries_; }
    // The smallest first time less the entry's backward steps; kNoTime for no entries.
    uint64_t GetStartTime() const;
    // The largest last time of the entries that have one; kNoTime when none has.
    uint64_t GetEndTime() const;
    // Sums, wrapping.
    uint64_t SumSeekTicks() const;
    uint64_t SumReadTicks() const;
    uint64_t SumBytesRead() const;

private:
    std::vector<file_thread_stat_ptr_t> entries_;
};

// The counters of one command section.
class CFileStatCollection {
public:
    // Applies a file event by its id; other ids change nothing.
    void OnEvent(const event_ptr_t& event);
    // The entry of (argument 0, the event's thread), appended when there is none.
    file_thread_stat_ptr_t GetFileThreadStat(const CPerfEvent& event);
    // The file of argument 0, appended when there is none.
    boost::shared_ptr<CFileStat> GetFileStat(const CPerfEvent& event);
    // Empty when there is no file with that id.
    boost::shared_ptr<CFileStat> FindFileStat(int32_t file_id) const;
    CFilePerThreadStatSelection SelectByThread(int32_t thread) const;

    const std::vector<boost::shared_ptr<CFileStat>>& GetFiles() const { return files_; }
    const std::vector<file_thread_stat_ptr_t>& GetFileThreadStats() const { return file_threads_; }

private:
    std::vector<boost::shared_ptr<CFileStat>> files_;   // in order of creation
    std::vector<file_thread_stat_ptr_t> file_threads_;  // in order of creation
};

}  // namespace stat
}  // namespace perf
