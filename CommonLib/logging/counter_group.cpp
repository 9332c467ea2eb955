#include "CommonLib/logging/counter_group.h"

#include <algorithm>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/text/process_basics.h"
#include "CommonLib/threads/thread_context.h"

namespace workload {
namespace {

synch::CThreadContext& own_context() {
    // The context lives in thread-specific storage until the thread ends.
    return *synch::CThreadContext::GetCurrent();
}

int32_t clamp_percent(int64_t value) {
    return static_cast<int32_t>(std::min<int64_t>(100, std::max<int64_t>(0, value)));
}

}  // namespace

CCounterGroup::CCounterGroup(const IWorkloadClock& clock) : clock_(clock), last_purge_(clock.NowCalendar()) {}

CCounterGroup::counter_ptr_t CCounterGroup::GetCounter(uint64_t id) {
    counter_ptr_t& counter = counters_[id];
    if (!counter) {
        counter = boost::make_shared<CTimeRatioCounter>(own_context().FindValue(), clock_);
    }
    return counter;
}

void CCounterGroup::Begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    own_context().PushEntry(GetCounter(util::get_current_thread_id()));
}

void CCounterGroup::end_with(uint64_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    const counter_ptr_t counter = GetCounter(util::get_current_thread_id());
    const boost::posix_time::ptime now = clock_.NowCalendar();
    own_context().PopEntry(counter, now, value);
    purge_if_due(now);
}

void CCounterGroup::End() {
    end_with(0);
}

void CCounterGroup::EndWithValue(uint64_t value) {
    // A failed call's result arrives here as a huge unsigned number: it counts as nothing.
    const int64_t signed_value = static_cast<int64_t>(value);
    end_with(signed_value < 0 ? 0 : static_cast<uint64_t>(signed_value));
}

void CCounterGroup::Pause() {
    std::lock_guard<std::mutex> lock(mutex_);
    own_context().PauseTopEntry(GetCounter(util::get_current_thread_id()));
}

void CCounterGroup::Resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    own_context().ResumeTopEntry(GetCounter(util::get_current_thread_id()));
}

void CCounterGroup::BeginNested(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (nesting_[id]++ == 0) {
        GetCounter(id)->SetBusy();
    }
}

void CCounterGroup::EndNested(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    int32_t& count = nesting_[id];
    count = std::max(0, count - 1);
    if (count == 0) {
        nesting_.erase(id);
        GetCounter(id)->SetIdle(clock_.NowCalendar());
    } else {
        GetCounter(id)->Checkpoint(clock_.NowCalendar());
    }
}

int32_t CCounterGroup::GetThreadRatio() {
    std::lock_guard<std::mutex> lock(mutex_);
    return GetCounter(util::get_current_thread_id())->GetRatioPercent();
}

CCounterGroup::counter_ptr_t CCounterGroup::GetThreadCounter() {
    std::lock_guard<std::mutex> lock(mutex_);
    return GetCounter(util::get_current_thread_id());
}

int32_t CCounterGroup::GetOwnerRatio(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t sum = 0;
    int64_t count = 0;
    for (const auto& entry : counters_) {
        const boost::optional<uint64_t>& owner = entry.second->GetOwner();
        if (owner && *owner == id) {
            sum += entry.second->GetRatioPercent();
            ++count;
        }
    }
    return count == 0 ? 0 : clamp_percent(sum / count);
}

int32_t CCounterGroup::GetAverageRatio() {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t sum = 0;
    for (const auto& entry : counters_) {
        sum += entry.second->GetRatioPercent();
    }
    return counters_.empty() ? 0 : clamp_percent(sum / static_cast<int64_t>(counters_.size()));
}

std::pair<int64_t, uint64_t> CCounterGroup::CollectAndReset() {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t largest_busy = 0;
    uint64_t values = 0;
    for (const auto& entry : counters_) {
        const std::pair<int64_t, uint64_t> totals = entry.second->TakeTotals();
        largest_busy = std::max(largest_busy, totals.first);
        values += totals.second;
    }
    return {largest_busy, values};
}

void CCounterGroup::RemoveThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t self = util::get_current_thread_id();
    const auto counter = counters_.find(self);
    if (counter != counters_.end() && !counter->second->GetOwner()) {
        counters_.erase(counter);
    }
    nesting_.erase(self);
}

void CCounterGroup::RemoveOwner(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    synch::CThreadContext& context = own_context();
    for (auto it = counters_.begin(); it != counters_.end();) {
        const boost::optional<uint64_t>& owner = it->second->GetOwner();
        if (!owner || *owner == id) {
            context.RemoveEntry(it->second);
            it = counters_.erase(it);
        } else {
            ++it;
        }
    }
    nesting_.erase(id);
}

void CCounterGroup::PurgeIfDue(const boost::posix_time::ptime& now) {
    std::lock_guard<std::mutex> lock(mutex_);
    purge_if_due(now);
}

void CCounterGroup::purge_if_due(const boost::posix_time::ptime& now) {
    const boost::posix_time::time_duration since = now - last_purge_;
    if (since.is_negative()) {
        last_purge_ = now;
        return;
    }
    if (since < boost::posix_time::seconds(kStaleSeconds)) {
        return;
    }
    for (auto it = counters_.begin(); it != counters_.end();) {
        if (it->second->IsStale(now, kStaleSeconds)) {
            it = counters_.erase(it);
        } else {
            ++it;
        }
    }
    last_purge_ = now;
}

size_t CCounterGroup::GetCounterCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_.size();
}

bool CCounterGroup::HasCounter(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_.count(id) != 0;
}

bool CCounterGroup::HasNestingCount(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return nesting_.count(id) != 0;
}

}  // namespace workload
