// workload::CTimeRatioCounter: the busy/idle account of one thread in one kind of activity
// (one workload::CCounterGroup): how much of its time the thread spent busy, as a ratio, and
// how many bytes (or other values) the activity moved.
//
//   counter->SetBusy();                     // a read system call begins
//   counter->SetIdle(bytes, calendar_now);  // it ended with `bytes`
//
// Each switch from idle back to busy accounts the finished cycle: busy total, span total
// (busy + idle) and the ratio busy total * 100 / span total. The value given with a switch to
// idle is added to the values total once, at the next cycle's accounting (or checkpoint), and
// then cleared.
//
// Thread-safety: every operation takes the counter's own mutex. A counter is switched by its
// own thread, but through the workload stack of the thread context (thread_context.h), whose
// push and pop switch counters of other groups without those groups' mutexes.
// Held by boost::shared_ptr, made with boost::make_shared.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/optional.hpp>

#include "CommonLib/logging/workload_clock.h"

namespace workload {

class CTimeRatioCounter {
public:
    enum state_t : int { kNew = 0, kBusy = 1, kIdle = 2 };

    // New (state 0), all totals 0, last activity the clock's calendar time now.
    explicit CTimeRatioCounter(boost::optional<uint64_t> owner, const IWorkloadClock& clock = real_clock());
    CTimeRatioCounter(const CTimeRatioCounter&) = delete;
    CTimeRatioCounter& operator=(const CTimeRatioCounter&) = delete;

    // Busy from now; from idle this accounts the idle cycle. Nothing when already busy.
    void SetBusy();
    // Idle from now (an idle counter keeps its idle start), with `value` pending for the values
    // total and `time` as the last activity.
    void SetIdle(uint64_t value, const boost::posix_time::ptime& time);
    // The same without a value (the pending value stays).
    void SetIdle(const boost::posix_time::ptime& time);
    // The same at the clock's calendar time.
    void SetIdle();
    // Accounts the busy time so far without a switch (nothing but the last activity when
    // idle); the state and the busy start stay.
    void Checkpoint(const boost::posix_time::ptime& time);

    // The ratio truncated and clamped to 0..100.
    int32_t GetRatioPercent() const;
    // (busy total in microseconds, values total); then busy, span and values totals are 0.
    std::pair<int64_t, uint64_t> TakeTotals();
    const boost::optional<uint64_t>& GetOwner() const { return owner_; }
    // True when the last activity lies after `now`, or more than `seconds` whole seconds before.
    bool IsStale(const boost::posix_time::ptime& now, int64_t seconds) const;

    // Read-outs for reports and tests.
    int GetState() const;
    int64_t GetBusyTotal() const;
    int64_t GetSpanTotal() const;
    uint64_t GetValuesTotal() const;
    uint64_t GetPendingValue() const;
    float GetRatio() const;

private:
    // The totals and the ratio after a cycle of `busy` and `span` microseconds.
    void account(int64_t busy, int64_t span);
    // Adds the pending value to the values total once.
    void take_pending();

    const boost::optional<uint64_t> owner_;
    const IWorkloadClock& clock_;
    mutable std::mutex mutex_;
    int state_ = kNew;                        // guarded by mutex_
    uint64_t busy_start_ = 0;                 // guarded by mutex_
    uint64_t idle_start_ = 0;                 // guarded by mutex_
    uint64_t pending_ = 0;                    // guarded by mutex_
    boost::posix_time::ptime last_activity_;  // guarded by mutex_
    int64_t busy_total_ = 0;                  // guarded by mutex_
    int64_t span_total_ = 0;                  // guarded by mutex_
    float ratio_ = 0;                         // guarded by mutex_
    uint64_t values_total_ = 0;               // guarded by mutex_
};

}  // namespace workload
