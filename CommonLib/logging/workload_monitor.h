// workload::CWorkloadMonitor: the process-wide workload counters, seven groups of per-thread
// busy/idle accounts (counter_group.h), and the processor usage of the host from /proc/stat:
//
//   workload::CWorkloadMonitor& monitor = workload::CWorkloadMonitor::Instance();
//   monitor.BeginFileRead();
//   const ssize_t n = ::read(fd, buffer, size);
//   monitor.EndFileRead(static_cast<uint64_t>(n));  // a failure (-1) counts as 0 bytes
//
// Groups: 0, 1, 2 general (nothing in the system marks them), 3 file read, 4 file write,
// 5 socket write, 6 socket read. The thread body (thread.h) calls OnThreadExit when a thread's
// procedure ends, which drops the thread's counters of every group but 1.
//
// Thread-safety: any thread may call any operation; each group has its own mutex, the
// processor usage another. Instance() is made once, on first use, and never destroyed, so
// threads that end during the process exit still find it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "CommonLib/logging/counter_group.h"
#include "CommonLib/logging/workload_clock.h"

namespace workload {

// Processor usage of the host from the "cpu" line of /proc/stat, read at most once every
// 2000 ms; calls in between return the cached figure. A file that cannot be opened gives 0 and,
// once per object, the error "Unable to open /proc/stat".
class CCpuUsage {
public:
    // The file and the millisecond tick counter to use (util::get_tick_count by default).
    explicit CCpuUsage(std::string stat_path = "/proc/stat", std::function<uint32_t()> ticks = {});
    double GetCpuUsage();

private:
    struct stat_counters_t {
        uint64_t user = 0;
        uint64_t nice = 0;
        uint64_t system = 0;
        uint64_t idle = 0;
    };
    // Reads the counters; false when the file does not open (they then stay untouched).
    bool read(stat_counters_t& out);

    const std::string stat_path_;
    const std::function<uint32_t()> ticks_;
    std::mutex mutex_;
    bool initialized_ = false;    // guarded by mutex_
    stat_counters_t last_;        // guarded by mutex_
    uint32_t last_reading_ = 0;   // guarded by mutex_
    double usage_ = 0.0;          // guarded by mutex_
    bool log_open_error_ = true;  // guarded by mutex_
};

class CWorkloadMonitor {
public:
    enum group_t : size_t {
        kGeneral0 = 0,
        kGeneral1 = 1,
        kGeneral2 = 2,
        kFileRead = 3,
        kFileWrite = 4,
        kSocketWrite = 5,
        kSocketRead = 6,
        kGroupCount = 7,
    };
    // The general groups that offer ratios by a given thread id and averages: 0 and 2.
    enum class ratio_group_t : size_t { kGeneral0 = 0, kGeneral2 = 2 };
    enum class general_group_t : size_t { kGeneral0 = 0, kGeneral1 = 1, kGeneral2 = 2 };

    // Groups made with `clock`; the processor usage read from `stat_path` with `ticks`.
    explicit CWorkloadMonitor(const IWorkloadClock& clock = real_clock(),
                              std::string stat_path = "/proc/stat", std::function<uint32_t()> ticks = {});
    CWorkloadMonitor(const CWorkloadMonitor&) = delete;
    CWorkloadMonitor& operator=(const CWorkloadMonitor&) = delete;

    static CWorkloadMonitor& Instance();

    void BeginFileRead() { group(kFileRead).Begin(); }
    void EndFileRead(uint64_t bytes) { group(kFileRead).EndWithValue(bytes); }
    void BeginFileWrite() { group(kFileWrite).Begin(); }
    void EndFileWrite(uint64_t bytes) { group(kFileWrite).EndWithValue(bytes); }
    void BeginSocketRead() { group(kSocketRead).Begin(); }
    void EndSocketRead(uint64_t bytes) { group(kSocketRead).EndWithValue(bytes); }
    void BeginSocketWrite() { group(kSocketWrite).Begin(); }
    void EndSocketWrite(uint64_t bytes) { group(kSocketWrite).EndWithValue(bytes); }

    struct io_stats_t {
        int64_t read_busy = 0;
        uint64_t read_bytes = 0;
        int64_t write_busy = 0;
        uint64_t write_bytes = 0;
    };
    // CollectAndReset of the file read and file write groups / socket read and socket write.
    io_stats_t GetFileIoStats();
    io_stats_t GetSocketIoStats();

    // The general groups, for the calling thread.
    void Begin(general_group_t g) { group(static_cast<size_t>(g)).Begin(); }
    void End(general_group_t g) { group(static_cast<size_t>(g)).End(); }
    void Pause(general_group_t g) { group(static_cast<size_t>(g)).Pause(); }
    void Resume(general_group_t g) { group(static_cast<size_t>(g)).Resume(); }
    // Nested activity in group 0, of the calling thread or of `id`.
    void BeginNested();
    void EndNested();
    void BeginNested(uint64_t id) { group(kGeneral0).BeginNested(id); }
    void EndNested(uint64_t id) { group(kGeneral0).EndNested(id); }
    // Ratio of the counters owned by the calling thread's id / by `id`; the average ratio.
    int32_t GetOwnerRatio(general_group_t g);
    int32_t GetOwnerRatio(ratio_group_t g, uint64_t id) {
        return group(static_cast<size_t>(g)).GetOwnerRatio(id);
    }
    int32_t GetAverageRatio(ratio_group_t g) { return group(static_cast<size_t>(g)).GetAverageRatio(); }

    // RemoveOwner on groups 2, 1 and 0.
    void RemoveOwner(uint64_t id);
    // RemoveThread on groups 0, 2, 3, 4, 5 and 6 (group 1 keeps the thread's counter until
    // purged).
    void RemoveThreadCounters();

    // Host processor usage in percent; truncated and clamped to 0..100; the larger of group 1's
    // owner ratio for the calling thread and the processor usage (capped at 100).
    double GetCpuUsage() { return cpu_.GetCpuUsage(); }
    int32_t GetCpuUsagePercent();
    int32_t GetProcessorWorkload();

    CCounterGroup& group(size_t index) { return groups_[index]; }

    // The thread hooks: nothing at the start; RemoveThreadCounters of Instance() at the end.
    static void OnThreadStart() {}
    static void OnThreadExit() { Instance().RemoveThreadCounters(); }

private:
    CCounterGroup groups_[kGroupCount];
    CCpuUsage cpu_;
};

// The hooks of the thread body (thread.h).
inline void OnThreadStart() {
    CWorkloadMonitor::OnThreadStart();
}
inline void OnThreadExit() {
    CWorkloadMonitor::OnThreadExit();
}

}  // namespace workload
