// synch::CThreadContext: the per-thread context, linked to the context of the thread that
// created the thread (thread.h links it in the new thread's body). It carries the
// restricted-mode flag of the common-library context and an optional inherited value; a
// child finds what it does not hold itself in its ancestors:
//
//   synch::CThreadContext::GetCurrent()->SetValue(owner_id);
//   ... in a thread started from here: synch::CThreadContext::GetCurrent()->FindValue();  // owner_id
//
// A child holds its parent, so a parent context lives as long as its children.
// Thread-safety: the value is guarded by the context's recursive mutex, taken from child to
// parent; the flags and the parent are set before child threads start and then only read.
#pragma once

#include <cstdint>

#include <boost/noncopyable.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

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

private:
    boost::shared_ptr<CThreadContext> parent_;
    bool restricted_ = false;
    bool inherit_ = true;
    mutable boost::recursive_mutex mutex_;
    boost::optional<uint64_t> value_;  // guarded by mutex_
};

}  // namespace synch
