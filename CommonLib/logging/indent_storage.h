// logging::indent_storage_t: the per-thread indentation counters of one log object. Every
// thread has its own counter per log object, starting at 0; traces and log_indent_t raise it
// for the lines the thread writes inside their scope. Two log objects keep separate counters
// for the same thread.
//
//   logging::increment_indentation(section.indent_storage());   // lines now 2 blanks deeper
//   logging::decrement_indentation(section.indent_storage());   // never below 0
//
// The counters live in thread-local storage that needs no lock and no allocation; a thread's
// counters vanish with the thread. A thread can hold raised counters of at most
// kMaxIndentedLogs log objects at once; beyond that an increment does nothing and the depth
// reads 0, as for any failure of the storage.
#pragma once

#include <cstddef>
#include <cstdint>

namespace logging {

class indent_storage_t {
public:
    // Log objects of which one thread can hold a raised counter at the same time.
    static constexpr size_t kMaxIndentedLogs = 8;

    // A storage with a process-unique identity, never reused.
    indent_storage_t() noexcept;
    indent_storage_t(const indent_storage_t&) = delete;
    indent_storage_t& operator=(const indent_storage_t&) = delete;

    uint64_t id() const { return id_; }

private:
    uint64_t id_;
};

// The calling thread's counter; 0 when it was never raised.
int32_t get_indentation(const indent_storage_t& storage) noexcept;
// Adds one to the calling thread's counter.
void increment_indentation(indent_storage_t& storage) noexcept;
// Subtracts one from the calling thread's counter when it is above 0.
void decrement_indentation(indent_storage_t& storage) noexcept;

}  // namespace logging
