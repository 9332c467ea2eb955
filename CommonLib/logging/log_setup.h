// The set-up of the process log at the start of a process: the receiver (a log file, or
// standard output), the log object's flags, the crash logger's file, and the "LOG: " lines
// that record how the log was set up. The agents set it up from a path and flags:
//
//   logging::init_log_with_flags("/var/log/kavor/kavorzfs.log", false, false, true, false);
//   if (logging::is_debug_log_enabled()) { ... log what only debugging needs ... }
//
// The set-up never throws: a process whose log cannot be set up goes on without a log file.
// It runs on the thread that starts the process, before other threads log.
#pragma once

#include <list>
#include <string>

namespace logging {

// The debug flag, as the last set-up left it (false until then).
bool is_debug_log_enabled();

// Sets the debug flag to `debug`, then installs the receiver for `path` (standard output when
// empty) with the other flags, then writes the collected lines. A receiver that cannot be made
// leaves the log as it was (its "Error: " lines stay buffered in the log object).
void init_log_with_flags(const std::string& path, bool debug, bool hide_sensitive, bool cleanup,
                         bool nofollow);

// Appends "LOG: Initializing log file for process with PID <pid>", makes the receiver (the
// log file on the first usable of `paths`, standard output for an empty list) and installs it
// with the hide-sensitive-data and rotation flags; a log file's path goes to the crash logger.
// False when no receiver could be made (its failure lines are in `messages`).
bool install_log_receiver(const std::list<std::string>& paths, bool hide_sensitive, bool cleanup,
                          bool nofollow, std::list<std::string>& messages);

// Writes the lines as info lines on the section with the empty name.
void write_log_messages(const std::list<std::string>& messages);

}  // namespace logging
