// synch::CThreadContext: the per-thread context, linked to the context of the thread that
// created the thread (thread.h links it in the new thread's body). It carries the
// restricted-mode flag of the common-library context and an optional inherited value; a
// child finds what it does not hold itself in its ancestors:
//
//   synch::CThreadContext::GetCurrent()->SetValue(owner_id);
//   ... in a thread started from here: synch::CThreadContext::GetCurrent()->FindValue();  // owner_id
//
// A child holds its parent, so a parent context lives as long as its children.
//
// The context also holds the thread's workload stack: the workload counters
// (time_ratio_counter.h) of the activities the thread is inside, most recent on top. Only the
// top one is busy; a push makes the one below idle, a pop makes it busy again.
//
// Thread-safety: the value is guarded by the context's recursive mutex, taken from child to
// parent; the flags and the parent are set before child threads start and then only read. The
// workload stack belongs to the owning thread, which alone touches it, without a lock.
#pragma once

#include <cstdint>
#include <deque>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/noncopyable.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

namespace workload {
class CTimeRatioCounter;
}  // namespace workload

namespace synch {

class CThreadContext : private boost::noncopyable {
public:
    // No parent, not restricted, inheriting, no value.
    CThreadContext() = default;

    // The calling thread's context, created on its first call in the thread and kept in
    // thread-specific storage until the thread ends.
    static boost::shared_ptr<CThreadContext> GetCurrent();
    // The same from a process-wide map keyed by pthread_self that is never pruned. Nothing
    // of the system uses it.
    static boost::shared_ptr<CThreadContext> GetCurrentByThreadId();

    // Replaces the parent; the thread body calls it before the procedure runs.
    void SetParent(boost::shared_ptr<CThreadContext> parent);
    const boost::shared_ptr<CThreadContext>& GetParent() const { return parent_; }

    // True when this context or, while the inherit flags along the way are set, an ancestor
    // has the restricted flag.
    bool IsRestrictedMode() const;
    void SetRestrictedMode() { restricted_ = true; }
    // Stops IsRestrictedMode from asking the parent.
    void ClearInherit() { inherit_ = false; }

    void SetValue(uint64_t value);
    void ResetValue();
    // This context's value, else the nearest ancestor's (whatever the inherit flag), else none.
    boost::optional<uint64_t> FindValue() const;

    using workload_counter_ptr_t = boost::shared_ptr<workload::CTimeRatioCounter>;
    // The top counter (if any) goes idle at its clock's calendar time, `counter` busy and on top.
    void PushEntry(const workload_counter_ptr_t& counter);
    // SetIdle / SetBusy of `counter` when it is on top; nothing otherwise.
    void PauseTopEntry(const workload_counter_ptr_t& counter);
    void ResumeTopEntry(const workload_counter_ptr_t& counter);
    // Removes `counter` (from the top: the one below goes busy again; deeper: its first
    // occurrence from the top), then sets it idle at `time` with `value` (without one for 0).
    void PopEntry(const workload_counter_ptr_t& counter, const boost::posix_time::ptime& time,
                  uint64_t value);
    // Removes every occurrence of `counter`; no counter changes state.
    void RemoveEntry(const workload_counter_ptr_t& counter);
    // The stack, top first.
    const std::deque<workload_counter_ptr_t>& GetEntries() const { return entries_; }

private:
    boost::shared_ptr<CThreadContext> parent_;
    bool restricted_ = false;
    bool inherit_ = true;
    mutable boost::recursive_mutex mutex_;
    boost::optional<uint64_t> value_;             // guarded by mutex_
    std::deque<workload_counter_ptr_t> entries_;  // owning thread only
};

}  // namespace synch
