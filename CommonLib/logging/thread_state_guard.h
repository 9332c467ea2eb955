// monitoring::CThreadStateGuard: registers the calling thread with the thread-state registry
// for the guard's lifetime. Thread bodies open one around their procedure:
//
//   monitoring::CThreadStateGuard guard(name, parent_thread_id);
//
// While the registry's logging flag is on, the guard writes, at verbose level on the general
// section, "Thread started.  Role: '%1', thread id: %2, parent id: %3." before registering and
// "Thread finished. Role: '%1'." after unregistering.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/thread_state.h"
#include "CommonLib/logging/thread_states_collection.h"

namespace monitoring {

class CThreadStateGuard {
public:
    // Registers the calling thread under `role`; `parent_thread_id` is the creating thread's id.
    // Allocation failures propagate (nothing is registered then).
    CThreadStateGuard(const std::string& role, uint64_t parent_thread_id);
    // Unregisters the thread; never throws.
    ~CThreadStateGuard();
    CThreadStateGuard(const CThreadStateGuard&) = delete;
    CThreadStateGuard& operator=(const CThreadStateGuard&) = delete;

    const boost::shared_ptr<CThreadState>& GetState() const { return state_; }

private:
    boost::shared_ptr<CThreadState> state_;
    boost::shared_ptr<CThreadStatesCollection> registry_;
};

}  // namespace monitoring
