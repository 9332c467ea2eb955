// Waiting on descriptors with poll: until one is readable or writable or a time-out in
// milliseconds passes. A wait that a signal interrupts starts again; any other poll failure
// goes to an error action that the caller chooses (posix::throw_errno raises it as
// posix::errno_exc_t). The caller then checks the returned events for errors:
//
//   pollfd entry{};
//   if (posix::wait_fd_readable(posix::throw_errno, fd, timeout_ms, entry)) {
//       ... read ...
//   }
//   posix::check_poll_events(entry);  // "Error occurred in pipe: [POLLNVAL]" for a closed fd
//
// The functions keep no state (but for the built-once error format); any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <poll.h>

namespace posix {

// Called with the errno of a failed poll (other than EINTR and EAGAIN); it decides whether
// to throw. An empty action raises std::bad_function_call when it is needed.
using poll_error_action_t = std::function<void(int)>;

// poll over `count` entries of the caller's storage for at most `timeout_ms` (-1: no limit).
// True when at least one entry has returned events, false on time-out. A time-out that does
// not fit a 32-bit int raises exc::CRuntimeExcWithStack "Unable to cast value from [l] to [i].
// Value: [%3]" before any wait. EINTR and EAGAIN restart the wait with the full time-out
// (the time already waited is not deducted). Any other failure calls `on_error` with errno
// and, when that returns, gives true.
bool poll_descriptors(const poll_error_action_t& on_error, pollfd* entries, size_t count, int64_t timeout_ms);

// Fills `entry` with `fd` and POLLIN and waits as poll_descriptors. True only when POLLIN came
// back; false on time-out or when only other events came back (POLLHUP of a pipe whose writer
// is gone, POLLERR, POLLNVAL): check them with check_poll_events.
bool wait_fd_readable(const poll_error_action_t& on_error, int fd, int64_t timeout_ms, pollfd& entry);

// The same for writability: POLLOUT | POLLWRBAND asked, true when either came back.
bool wait_fd_writable(const poll_error_action_t& on_error, int fd, int64_t timeout_ms, pollfd& entry);

// Raises exc::runtime_exc_t "Error occurred in pipe: [POLLERR]" when the returned events hold
// POLLERR, else "Error occurred in pipe: [POLLNVAL]" for POLLNVAL; POLLHUP alone is no error.
void check_poll_events(const pollfd& entry);

// Appends one entry per element of `descriptors` (descriptor -> requested events, in map
// order, returned events cleared) to `entries`, after reserving room for them (a size beyond
// the vector's limit raises std::length_error), then polls the whole vector, entries held
// before included, as poll_descriptors.
bool poll_descriptor_map(const poll_error_action_t& on_error, const std::map<int, short>& descriptors,
                         std::vector<pollfd>& entries, int64_t timeout_ms);

}  // namespace posix
