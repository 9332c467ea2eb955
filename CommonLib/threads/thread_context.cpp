/*
 * Gives each thread a context of its own and answers lookups by walking the parent links. The
 * restricted flag and the value climb differently: the flag's walk stops where inheritance is
 * cleared, the value's does not. Apart from that, a stack of workload counters passes the busy
 * state from one to the next, so an outer activity is idle while an inner one runs.
 */
#include "CommonLib/threads/thread_context.h"

#include <algorithm>
#include <map>
#include <utility>

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/tss.hpp>

#include "CommonLib/logging/time_ratio_counter.h"
#include "CommonLib/text/process_basics.h"

namespace synch {

boost::shared_ptr<CThreadContext> CThreadContext::GetCurrent() {
    // Never destroyed: threads still running at exit ask for their context.
    static auto* const contexts = new boost::thread_specific_ptr<boost::shared_ptr<CThreadContext>>();
    if (contexts->get() == nullptr) {
        // The slot owns a heap-allocated shared_ptr, so the thread's end drops just that one
        // reference; a child holding the context as its parent keeps it alive.
        contexts->reset(new boost::shared_ptr<CThreadContext>(boost::make_shared<CThreadContext>()));
    }
    return **contexts;
}

// Keeps its own store: for the same thread it returns a different context than GetCurrent.
boost::shared_ptr<CThreadContext> CThreadContext::GetCurrentByThreadId() {
    // Never destroyed, for the same reason.
    static boost::mutex& mutex = *new boost::mutex();
    static auto& contexts = *new std::map<uint64_t, boost::shared_ptr<CThreadContext>>();
    const uint64_t self = util::get_current_thread_id();
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        const auto entry = contexts.find(self);
        if (entry != contexts.end()) {
            return entry->second;
        }
    }
    // Made outside the mutex; only this thread adds its own entry, so nobody races for it.
    boost::shared_ptr<CThreadContext> context = boost::make_shared<CThreadContext>();
    boost::lock_guard<boost::mutex> lock(mutex);
    return contexts.emplace(self, context).first->second;
}

void CThreadContext::SetParent(boost::shared_ptr<CThreadContext> parent) {
    parent_ = std::move(parent);
}

bool CThreadContext::IsRestrictedMode() const {
    for (const CThreadContext* context = this; context != nullptr; context = context->parent_.get()) {
        // Tested before inherit_, so a restricted context stays restricted after ClearInherit. An
        // unrestricted child that called ClearInherit gets false even under a restricted parent.
        if (context->restricted_) {
            return true;
        }
        if (!context->inherit_) {
            return false;
        }
    }
    return false;
}

void CThreadContext::SetValue(uint64_t value) {
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    value_ = value;
}

void CThreadContext::ResetValue() {
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    value_ = boost::none;
}

boost::optional<uint64_t> CThreadContext::FindValue() const {
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    if (value_) {
        return value_;
    }
    if (parent_) {
        // This context's mutex stays held during the call, so locks nest from child to parent.
        // With no value here, 7 in the parent and 3 in the grandparent, the result is 7.
        return parent_->FindValue();
    }
    return boost::none;
}

void CThreadContext::PushEntry(const workload_counter_ptr_t& counter) {
    if (!entries_.empty()) {
        entries_.front()->SetIdle();
    }
    counter->SetBusy();
    entries_.push_front(counter);
}

void CThreadContext::PauseTopEntry(const workload_counter_ptr_t& counter) {
    if (!entries_.empty() && entries_.front() == counter) {
        counter->SetIdle();
    }
}

void CThreadContext::ResumeTopEntry(const workload_counter_ptr_t& counter) {
    if (!entries_.empty() && entries_.front() == counter) {
        counter->SetBusy();
    }
}

void CThreadContext::PopEntry(const workload_counter_ptr_t& counter, const boost::posix_time::ptime& time,
                              uint64_t value) {
    // Counters are matched by pointer. With B above A, popping B makes A busy, while popping A
    // leaves B on top and busy. A counter not in the stack is still set idle below.
    if (!entries_.empty() && entries_.front() == counter) {
        entries_.pop_front();
        if (!entries_.empty()) {
            entries_.front()->SetBusy();
        }
    } else {
        const auto at = std::find(entries_.begin(), entries_.end(), counter);
        if (at != entries_.end()) {
            entries_.erase(at);
        }
    }
    if (value != 0) {
        counter->SetIdle(value, time);
    } else {
        counter->SetIdle(time);
    }
}

void CThreadContext::RemoveEntry(const workload_counter_ptr_t& counter) {
    entries_.erase(std::remove(entries_.begin(), entries_.end(), counter), entries_.end());
}

}  // namespace synch
