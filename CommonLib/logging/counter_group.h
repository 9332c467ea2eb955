// workload::CCounterGroup: the workload counters of one kind of activity (file reads, socket
// writes, ...), one workload::CTimeRatioCounter per thread, keyed by the pthread_self value:
//
//   group.Begin();              // the calling thread's counter goes busy, on its stack
//   ... system call ...
//   group.EndWithValue(bytes);  // idle again with the byte count; maybe a purge
//
// Counters idle for more than 120 whole seconds are purged, tested at most once per 120
// seconds, when an activity of the group ends.
//
// Thread-safety: every operation takes the group's mutex for its whole duration (lock order:
// the group's mutex, then a counter's). No operation holds two groups' mutexes; a push or pop
// on a thread's workload stack may switch a counter of another group through that counter's
// own mutex.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/time_ratio_counter.h"
#include "CommonLib/logging/workload_clock.h"

namespace workload {

class CCounterGroup {
public:
    using counter_ptr_t = boost::shared_ptr<CTimeRatioCounter>;
    // Seconds without a switch to idle after which a counter is stale, and the least time
    // between two purges of a group.
    static constexpr int64_t kStaleSeconds = 120;

    // Empty; the last purge is the clock's calendar time now.
    explicit CCounterGroup(const IWorkloadClock& clock = real_clock());
    CCounterGroup(const CCounterGroup&) = delete;
    CCounterGroup& operator=(const CCounterGroup&) = delete;

    // For the calling thread: its counter pushed on its workload stack (busy); popped again
    // (idle) and a purge when due; the same with a value for the values total (0 keeps the
    // pending value); paused or resumed while on top of the stack.
    void Begin();
    void End();
    void EndWithValue(uint64_t value);
    void Pause();
    void Resume();

    // Nested activity of the thread `id`: the first Begin makes its counter busy, the last
    // End idle; an End inside makes a checkpoint. An End without a Begin leaves no count.
    void BeginNested(uint64_t id);
    void EndNested(uint64_t id);

    // The calling thread's counter (created when missing) and its ratio.
    int32_t GetThreadRatio();
    counter_ptr_t GetThreadCounter();
    // Mean ratio of the counters owned by `id` / of all counters, clamped to 0..100; 0 for none.
    int32_t GetOwnerRatio(uint64_t id);
    int32_t GetAverageRatio();
    // Takes every counter's totals: (largest busy total, sum of the values totals).
    std::pair<int64_t, uint64_t> CollectAndReset();

    // Drops the calling thread's counter when it has no owner, and its nesting count.
    void RemoveThread();
    // Drops every counter without owner or owned by `id` from the map and from the calling
    // thread's workload stack, and the nesting count stored under `id`.
    void RemoveOwner(uint64_t id);
    // Purges stale counters when the last purge lies 120 seconds or more before `now` (a
    // last purge after `now` is only moved back to it).
    void PurgeIfDue(const boost::posix_time::ptime& now);

    // Number of counters in the map.
    size_t GetCounterCount();
    // Whether `id` has a counter in the map / a nesting count.
    bool HasCounter(uint64_t id);
    bool HasNestingCount(uint64_t id);

private:
    // The counter of `id`, made (owner from the calling thread's context) when missing. Runs
    // under mutex_.
    counter_ptr_t GetCounter(uint64_t id);
    void end_with(uint64_t value);
    void purge_if_due(const boost::posix_time::ptime& now);

    const IWorkloadClock& clock_;
    std::mutex mutex_;
    std::map<uint64_t, counter_ptr_t> counters_;  // guarded by mutex_
    std::map<uint64_t, int32_t> nesting_;         // guarded by mutex_
    boost::posix_time::ptime last_purge_;         // guarded by mutex_
};

}  // namespace workload
