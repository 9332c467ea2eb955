// monitoring::CThreadState: what one registered thread is doing. It holds the thread's role
// (the name its creator gave it), its id and a stack of function entries, one per scoped
// trace open on the thread with the time it was opened, oldest first. The registry
// (thread_states_collection.h) dumps it into the log:
//
//   Thread: 140245678912256. Role: kRPC server thread.
//       Function: Accept connection. Time: 12 seconds ago.
//
// The owning thread pushes and pops its own entries; other threads read the stack for dumps.
// A small mutex per state guards the stack, so a dump always sees a consistent copy.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace posix {
class posix_file_t;
}

namespace monitoring {

class CThreadState {
public:
    // The millisecond tick the ages are measured with; util::get_tick_count by default.
    using tick_source_t = uint32_t (*)();

    struct SFunctionEntry {
        uint32_t start_time;  // tick when the entry was pushed
        std::string name;
    };

    // The calling thread's record under `role`, with an empty stack.
    explicit CThreadState(std::string role);
    // The same with another tick source (tests).
    CThreadState(std::string role, tick_source_t ticks);
    CThreadState(const CThreadState&) = delete;
    CThreadState& operator=(const CThreadState&) = delete;

    const std::string& GetRole() const { return role_; }
    uint64_t GetThreadId() const { return thread_id_; }

    // Appends an entry with a copy of `name` and the current tick. Allocation failures
    // propagate. Thread-safe.
    void PushFunction(const std::string& name);
    // Removes the last entry; nothing on an empty stack. Thread-safe, never throws.
    void PopFunction() noexcept;
    // True when some entry's age in milliseconds (the 32-bit tick difference, right across
    // the counter's wrap) is strictly greater than seconds * 1000. Thread-safe.
    bool HasFunctionOlderThan(uint32_t seconds) const;
    // Writes, at verbose level on the general section, "Thread: %1. Role: %2." and then
    // "    Function: %1. Time: %2 seconds ago." per entry, oldest first, with the age in whole
    // seconds. errno is kept. Thread-safe; never throws.
    void LogState() const noexcept;
    // Writes the same block with one write of `file` at its position, each line ending in
    // "\r\n": "Thread: <id>. Role: <role>" and per entry "    Function: <name>. Time: <age>
    // seconds ago.". Nothing for an empty pointer. The file's write errors pass.
    void WriteTo(const boost::shared_ptr<posix::posix_file_t>& file) const;

    // A copy of the stack, oldest first. Thread-safe.
    std::vector<SFunctionEntry> GetFunctions() const;

private:
    const std::string role_;
    const uint64_t thread_id_;
    const tick_source_t ticks_;
    mutable std::mutex mutex_;
    std::list<SFunctionEntry> functions_;  // guarded by mutex_
};

}  // namespace monitoring
