// Raising failed system calls of the event layer as boost::system::system_error, whose what()
// is the caller's text followed by the system's description of the error number:
//
//   if (const int rc = ::pthread_cond_broadcast(&cond)) posix::raise_system_error(rc, "cannot signal event");
//   // what(): "cannot signal event: Invalid argument"
#pragma once

#include <string>

namespace posix {

// Throws boost::system::system_error for `error` in the system category with `text`.
[[noreturn]] void raise_system_error(int error, const std::string& text);
// The same with the calling thread's errno.
[[noreturn]] void raise_errno_error(const std::string& text);

}  // namespace posix
