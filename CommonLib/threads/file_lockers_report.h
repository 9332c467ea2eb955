// The lock holders report: a text naming the processes that hold locks on a file, which
// exc::file_locked_exc_t appends to its message.
//
//   Locked by processes:
//     [PID = 1234: /opt/kavor/tpx/kavortpx service-process 5:6]
//
// Built from posix::proc::get_file_lockers (process_info.h). No shared state; safe in any
// thread.
#pragma once

#include <string>

namespace util {

// "" when no process holds a lock on the file. Otherwise "Locked by processes:\n" and, per
// holder in the order of "/proc/locks", "  [PID = " + the id in decimal + (when its command
// line is known: ": " + the arguments joined by blanks) + "]\n". Raises what the /proc reader
// raises (allocation failures).
std::string GetFileLockersReport(const std::string& path);

// The same text, or "" when anything fails: a standard exception inside is dropped. Never
// throws.
std::string TryGetFileLockersReport(const std::string& path) noexcept;

}  // namespace util
