// exc::errno_guard_t: keeps the calling thread's errno across a scope, so that building an
// error text or a log line does not disturb the errno a failing call has just set.
//
//   {
//       exc::errno_guard_t keep;
//       text = format_message("open failed: %1", path);
//   }  // errno is as before
#pragma once

#include <cerrno>

namespace exc {

// Restores errno to its value at construction when it goes out of scope. Not copyable.
class errno_guard_t {
public:
    errno_guard_t() noexcept : saved_(errno) {}
    ~errno_guard_t() { errno = saved_; }
    errno_guard_t(const errno_guard_t&) = delete;
    errno_guard_t& operator=(const errno_guard_t&) = delete;

private:
    int saved_;
};

}  // namespace exc
