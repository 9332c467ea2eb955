// Setting up a process's log from one short text, the log options text, or (in the agents)
// from a path and flags. The set-up picks the receiver (a log file, or standard output), sets
// the log object's flags, points the signal-safe crash logger at the same file, and records
// what it did in a few "LOG: " lines:
//
//   logging::init_log("-lflush,cleanup,nofollow," + util::pack_log_name(path), true);
//   // LOG: Parsing log parameters ...
//   // LOG: Initializing log file for process with PID 4242
//   // LOG: /var/log/KavorBackup/KavorTpxSvc.log      (or the "_1" name when the file is held)
//
// Log options text: tokens separated by ","; empty tokens are dropped, blanks are kept, each token
// is compared exactly. "flush", "cout", "cerr": no effect; "debug": the process-wide debug flag
// on; "cleanup": the size check every 1000 lines (rotation); "nofollow": the log file opened
// with O_NOFOLLOW; a token starting with "+" or "-": ignored; any other token: a log path in the
// packed form of util::pack_log_name. Several paths are fallbacks in their order.
//
// The set-up runs on the thread that starts the process, before other threads log; it may run
// again, each successful run replacing the receiver. It never throws.
#pragma once

#include <list>
#include <string>

namespace logging {

// The whole set-up from `spec`; `hide_sensitive` becomes the log's hide-sensitive-data flag.
// Writes the "LOG: " lines (the opened file's path, or "LOG: <error, logs disabled>" when no
// path was found or no receiver could be made). Any other failure (a path token that does not
// unpack) prints "Unable to create log," directly followed by the error text to standard
// output and changes nothing in the log.
void init_log(const std::string& spec, bool hide_sensitive);

// The set-up from an already parsed form: the debug flag set to `debug`, the receiver for
// `path` (standard output when it is empty); its result is not reported, and no path or error
// line is added.
void init_log_with_flags(const std::string& path, bool debug, bool hide_sensitive, bool cleanup,
                         bool nofollow);

// Splits and interprets `spec` as the file comment says: unpacked paths appended to `paths`,
// the flags set (only ever switched on), "LOG: Parsing log parameters ..." appended to
// `messages`. True when at least one path was found. An unpacking error passes on.
bool parse_log_spec(const std::string& spec, std::list<std::string>& paths, std::list<std::string>& messages,
                    bool& cleanup, bool& nofollow);

// Appends "LOG: Initializing log file for process with PID <pid>", creates the receiver (the
// log file from `paths` with its fallbacks, or standard output for an empty list; their
// "Error: " lines go to `messages`) and installs it into the process log with the two flags;
// a file's path also goes to the crash logger. False when no receiver could be made: the log
// stays as it was.
bool install_log_receiver(const std::list<std::string>& paths, bool hide_sensitive, bool cleanup,
                          bool nofollow, std::list<std::string>& messages);

// The path of the process log's receiver; "" without one.
std::string get_log_path();
// The process-wide debug flag ("debug" in a log options text, or init_log_with_flags).
bool is_debug_log_enabled();
// Each line as an info line on the general section, in order.
void write_log_messages(const std::list<std::string>& messages);
// Closes, deletes and reopens the current log file ("LOG: Recreating log file ..."); nothing
// without one. When the new file cannot be made the log is left without a receiver.
void recreate_log_file();
// Switches the process log off for good: later lines are dropped.
void disable_log();

}  // namespace logging
