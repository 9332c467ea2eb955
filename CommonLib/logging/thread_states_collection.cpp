/*
 * Keeps the states of registered threads in a map by thread id and passes dump requests on to each
 * of them. A dump holds the shared lock from start to end, so registering and unregistering wait
 * for it, while running threads can still push and pop entries, which use the mutex of their own
 * state.
 */
#include "CommonLib/logging/thread_states_collection.h"

#include <mutex>

#include "CommonLib/files/fs_functions.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/threads/posix_file.h"

namespace monitoring {

boost::shared_ptr<CThreadStatesCollection> CThreadStatesCollection::Instance() {
    // The pointer on the heap is deliberately not deleted, so one reference remains and the
    // registry is not destroyed during static destruction.
    static const boost::shared_ptr<CThreadStatesCollection>* instance =
        new boost::shared_ptr<CThreadStatesCollection>(new CThreadStatesCollection());
    return *instance;
}

void CThreadStatesCollection::RegisterThread(const boost::shared_ptr<CThreadState>& state) {
    if (!state) {
        return;
    }
    std::unique_lock<std::shared_mutex> lock(mutex_);
    states_[state->GetThreadId()] = state;
}

void CThreadStatesCollection::UnregisterThread(const boost::shared_ptr<CThreadState>& state) noexcept {
    if (!state) {
        return;
    }
    boost::shared_ptr<CThreadState> removed;  // released after the lock
    std::unique_lock<std::shared_mutex> lock(mutex_);
    const auto it = states_.find(state->GetThreadId());
    if (it != states_.end()) {
        // Takes the reference out of the map first, so erase destroys an empty pointer and not,
        // under the lock, the state itself.
        removed.swap(it->second);
        states_.erase(it);
    }
}

boost::shared_ptr<CThreadState> CThreadStatesCollection::GetCurrentThreadState() const {
    const uint64_t id = util::get_current_thread_id();
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const auto it = states_.find(id);
    // The copied pointer keeps the state alive for the caller even if it is unregistered right
    // after the lock is released.
    return it != states_.end() ? it->second : boost::shared_ptr<CThreadState>();
}

void CThreadStatesCollection::DumpStates() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    for (const auto& entry : states_) {
        entry.second->LogState();
    }
}

void CThreadStatesCollection::SetTraceFilePath(const std::string& path) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    trace_file_path_ = path.empty() ? std::string() : path + ".trace";
}

void CThreadStatesCollection::DumpStatesToFile() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (trace_file_path_.empty() || !util::fs_exists(trace_file_path_)) {
        return;
    }
    const posix::posix_file_ptr_t file = posix::posix_file_t::OpenForReadWrite(trace_file_path_);
    // Without this, a dump shorter than the last one would leave the tail of the old text behind
    // it.
    file->set_size(0);
    for (const auto& entry : states_) {
        // All states write through the same file object, so each block follows the one before.
        entry.second->WriteTo(file);
    }
}

}  // namespace monitoring
