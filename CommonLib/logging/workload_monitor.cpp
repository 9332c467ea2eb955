/*
 * Computes host processor usage from the difference between two readings of the stat file, and
 * forwards counter operations to the seven groups. Calls without an explicit thread id look up the
 * caller's id and pass it to the group. CCpuUsage keeps its last reading, tick and figure under
 * one mutex, held during the file read as well, so concurrent callers wait for a refresh and then
 * share its result.
 */
#include "CommonLib/logging/workload_monitor.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>

#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/process_basics.h"

namespace workload {
namespace {

constexpr uint32_t kCpuReadingIntervalMs = 2000;

}  // namespace

// An empty `ticks` is replaced here, since calling an empty std::function throws.
CCpuUsage::CCpuUsage(std::string stat_path, std::function<uint32_t()> ticks)
    : stat_path_(std::move(stat_path)),
      ticks_(ticks ? std::move(ticks) : std::function<uint32_t()>(util::get_tick_count)) {}

bool CCpuUsage::read(stat_counters_t& out) {
    std::FILE* file = std::fopen(stat_path_.c_str(), "r");
    if (file == nullptr) {
        // The flag is cleared after the first report and not set again, so a file that stays
        // unreadable does not fill the log.
        if (log_open_error_) {
            logging::general_section().error("Unable to open /proc/stat");
            log_open_error_ = false;
        }
        return false;
    }
    unsigned long long user = 0;
    unsigned long long nice = 0;
    unsigned long long system = 0;
    unsigned long long idle = 0;
    // A reading counts whenever the file opened; counters that do not scan stay 0.
    if (std::fscanf(file, "cpu %llu %llu %llu %llu", &user, &nice, &system, &idle) < 0) {
        user = nice = system = idle = 0;
    }
    std::fclose(file);
    out.user = user;
    out.nice = nice;
    out.system = system;
    out.idle = idle;
    return true;
}

double CCpuUsage::GetCpuUsage() {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t now = ticks_();
    // The first successful reading only sets the baseline, so it returns the initial 0. If the
    // file does not open, initialized_ stays false and the next call tries again.
    if (!initialized_) {
        if (!read(last_)) {
            return 0;
        }
        initialized_ = true;
        last_reading_ = now;
        return usage_;
    }
    // Unsigned subtraction survives the wrap of the tick counter: from 4294966296 to 500 it gives
    // 1500 ms, still below 2000, so the cached figure is returned.
    if (static_cast<uint32_t>(now - last_reading_) < kCpuReadingIntervalMs) {
        return usage_;
    }
    stat_counters_t fresh;
    if (!read(fresh)) {
        return 0;
    }
    // The subtractions below are unsigned and would wrap to huge values if a counter had gone
    // down. Such a reading is dropped, leaving last_ and last_reading_ as they were.
    if (fresh.user < last_.user || fresh.nice < last_.nice || fresh.system < last_.system ||
        fresh.idle < last_.idle) {
        return usage_;
    }
    const uint64_t busy = (fresh.user + fresh.nice + fresh.system) - (last_.user + last_.nice + last_.system);
    const uint64_t total = busy + (fresh.idle - last_.idle);
    last_ = fresh;
    last_reading_ = now;
    // No tick passed on the host: the previous figure still holds.
    if (total != 0) {
        // With 30 busy and 70 idle ticks since the last reading, total is 100 and the figure 30.0.
        usage_ = static_cast<double>(busy) / static_cast<double>(total) * 100.0;
    }
    return usage_;
}

// Each group needs its own initialiser to receive the clock, so a group added to group_t needs
// another entry here.
CWorkloadMonitor::CWorkloadMonitor(const IWorkloadClock& clock, std::string stat_path,
                                   std::function<uint32_t()> ticks)
    : groups_{CCounterGroup(clock), CCounterGroup(clock), CCounterGroup(clock), CCounterGroup(clock),
              CCounterGroup(clock), CCounterGroup(clock), CCounterGroup(clock)},
      cpu_(std::move(stat_path), std::move(ticks)) {}

CWorkloadMonitor& CWorkloadMonitor::Instance() {
    // Never destroyed: threads that end while the process exits still reach it.
    static CWorkloadMonitor* monitor = new CWorkloadMonitor();
    return *monitor;
}

// The two groups are collected one after the other, so the read and write figures are not a single
// snapshot.
CWorkloadMonitor::io_stats_t CWorkloadMonitor::GetFileIoStats() {
    io_stats_t stats;
    std::tie(stats.read_busy, stats.read_bytes) = group(kFileRead).CollectAndReset();
    std::tie(stats.write_busy, stats.write_bytes) = group(kFileWrite).CollectAndReset();
    return stats;
}

CWorkloadMonitor::io_stats_t CWorkloadMonitor::GetSocketIoStats() {
    io_stats_t stats;
    std::tie(stats.read_busy, stats.read_bytes) = group(kSocketRead).CollectAndReset();
    std::tie(stats.write_busy, stats.write_bytes) = group(kSocketWrite).CollectAndReset();
    return stats;
}

void CWorkloadMonitor::BeginNested() {
    group(kGeneral0).BeginNested(util::get_current_thread_id());
}

void CWorkloadMonitor::EndNested() {
    group(kGeneral0).EndNested(util::get_current_thread_id());
}

int32_t CWorkloadMonitor::GetOwnerRatio(general_group_t g) {
    return group(static_cast<size_t>(g)).GetOwnerRatio(util::get_current_thread_id());
}

void CWorkloadMonitor::RemoveOwner(uint64_t id) {
    for (const size_t index : {kGeneral2, kGeneral1, kGeneral0}) {
        group(index).RemoveOwner(id);
    }
}

void CWorkloadMonitor::RemoveThreadCounters() {
    for (const size_t index : {kGeneral0, kGeneral2, kFileRead, kFileWrite, kSocketWrite, kSocketRead}) {
        group(index).RemoveThread();
    }
}

int32_t CWorkloadMonitor::GetCpuUsagePercent() {
    // The cast drops the fraction, so 99.9 is reported as 99.
    const int64_t usage = static_cast<int64_t>(GetCpuUsage());
    return static_cast<int32_t>(std::min<int64_t>(100, std::max<int64_t>(0, usage)));
}

int32_t CWorkloadMonitor::GetProcessorWorkload() {
    // A negative owner ratio counts as 0. With a ratio of 35 and a processor usage of 20.7, the
    // result is 35.
    const int32_t own = std::max(0, group(kGeneral1).GetOwnerRatio(util::get_current_thread_id()));
    const int32_t cpu = static_cast<int32_t>(std::min(100.0, GetCpuUsage()));
    return std::max(own, cpu);
}

}  // namespace workload
