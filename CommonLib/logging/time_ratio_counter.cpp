/*
 * Measures which share of its time a counter is busy. SetBusy and SetIdle alternate, and a cycle,
 * from one SetBusy to the next, is added to the totals when the next one begins. A value handed to
 * SetIdle waits as pending until then. Durations come from the microsecond clock, while staleness
 * is judged by calendar time.
 */
#include "CommonLib/logging/time_ratio_counter.h"

#include <algorithm>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace workload {
namespace {

// A clock that went back gives 0: later 5 and earlier 8 wrap around, and the cast makes that -3.
int64_t non_negative_difference(uint64_t later, uint64_t earlier) {
    const int64_t d = static_cast<int64_t>(later - earlier);
    return d < 0 ? 0 : d;
}

}  // namespace

CTimeRatioCounter::CTimeRatioCounter(boost::optional<uint64_t> owner, const IWorkloadClock& clock)
    : owner_(owner), clock_(clock), last_activity_(clock.NowCalendar()) {}

// Called with mutex_ held, as is take_pending; neither locks. An empty span sets the ratio to 0
// but leaves the totals alone.
void CTimeRatioCounter::account(int64_t busy, int64_t span) {
    if (span == 0) {
        ratio_ = 0;
        return;
    }
    span_total_ += span;
    busy_total_ += busy;
    // Taken over all cycles since the totals were last cleared, not just the latest: 100000 busy
    // of 400000 gives 25.
    ratio_ =
        span_total_ == 0
            ? 0.0f
            : static_cast<float>(static_cast<double>(busy_total_ * 100) / static_cast<double>(span_total_));
}

void CTimeRatioCounter::take_pending() {
    // Added once: a later cycle without a new value must not count the same bytes again.
    values_total_ += pending_;
    pending_ = 0;
}

void CTimeRatioCounter::SetBusy() {
    const uint64_t now = clock_.NowMicros();
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == kBusy) {
        return;
    }
    if (state_ == kNew) {
        // The first start has no finished cycle behind it, so nothing is added.
        busy_start_ = now;
    } else {
        // Has to be worked out before busy_start_ is overwritten on the next line.
        const int64_t busy = non_negative_difference(idle_start_, busy_start_);
        busy_start_ = now;
        take_pending();
        const int64_t idle = non_negative_difference(now, idle_start_);
        account(busy, busy + idle);
    }
    state_ = kBusy;
}

void CTimeRatioCounter::SetIdle(uint64_t value, const boost::posix_time::ptime& time) {
    const uint64_t now = clock_.NowMicros();
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces a value still waiting instead of adding to it, even when the counter is already
    // idle; only the idle start is protected against a repeated call.
    pending_ = value;
    last_activity_ = time;
    if (state_ != kIdle) {
        idle_start_ = now;
    }
    state_ = kIdle;
}

void CTimeRatioCounter::SetIdle(const boost::posix_time::ptime& time) {
    const uint64_t now = clock_.NowMicros();
    std::lock_guard<std::mutex> lock(mutex_);
    // pending_ is left as it is. SetBusy has emptied it by the time a later busy stretch ends, so
    // a call ended this way counts no value.
    last_activity_ = time;
    if (state_ != kIdle) {
        idle_start_ = now;
    }
    state_ = kIdle;
}

void CTimeRatioCounter::SetIdle() {
    SetIdle(clock_.NowCalendar());
}

void CTimeRatioCounter::Checkpoint(const boost::posix_time::ptime& time) {
    const uint64_t now = clock_.NowMicros();
    std::lock_guard<std::mutex> lock(mutex_);
    last_activity_ = time;
    if (state_ == kIdle) {
        return;
    }
    idle_start_ = now;
    const int64_t busy = non_negative_difference(now, busy_start_);
    take_pending();
    const int64_t extra = non_negative_difference(busy_start_, now);
    account(busy, busy + extra);
}

int32_t CTimeRatioCounter::GetRatioPercent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The fraction is dropped, so 99.9 gives 99.
    const int32_t percent = static_cast<int32_t>(ratio_);
    return std::min(100, std::max(0, percent));
}

std::pair<int64_t, uint64_t> CTimeRatioCounter::TakeTotals() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::pair<int64_t, uint64_t> totals(busy_total_, values_total_);
    // The ratio, the pending value and the start times stay, so the last ratio can still be read
    // and a cycle under way counts in full towards the next totals.
    busy_total_ = 0;
    span_total_ = 0;
    values_total_ = 0;
    return totals;
}

bool CTimeRatioCounter::IsStale(const boost::posix_time::ptime& now, int64_t seconds) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const boost::posix_time::time_duration since = now - last_activity_;
    // The last activity lies in the future when the calendar was set back; such a counter counts
    // as stale.
    if (since.is_negative()) {
        return true;
    }
    // Compared in whole seconds: 120.9 seconds count as 120 and do not exceed a limit of 120.
    return since.total_seconds() > seconds;
}

int CTimeRatioCounter::GetState() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

int64_t CTimeRatioCounter::GetBusyTotal() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return busy_total_;
}

int64_t CTimeRatioCounter::GetSpanTotal() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return span_total_;
}

uint64_t CTimeRatioCounter::GetValuesTotal() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_total_;
}

uint64_t CTimeRatioCounter::GetPendingValue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_;
}

float CTimeRatioCounter::GetRatio() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Neither rounded nor limited to 0 to 100, unlike GetRatioPercent.
    return ratio_;
}

}  // namespace workload
