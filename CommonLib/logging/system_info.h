// The system information block: the lines that describe the program and the machine, written
// right after a long-running process sets up its log. The log keeps the block as its header
// and writes it again at the top of every file a rotation starts, so each log file and
// archive begins with it:
//
//   logging::log_system_info("KavorTpx Service");
//   // {
//   //   KavorTpx Service
//   //   Path to the executable module: /opt/kavor/tpx/kavortpx
//   //   ...
//   //   User  : r: root(0) e: root(0) s: root(0)
//   //   Group : r: root(0) e: root(0) s: root(0)
//   // }
//
// Built on the calling thread without locks; the name look-ups use reentrant calls with a
// private buffer each. Never throws.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace logging {

// Builds the block (first line, executable, UTC time and offset, architecture, version, build
// edition, comments, PID, uname, cpuinfo, meminfo, user and group ids) and hands it to the
// process log (log_t::set_session_header), which writes it at once. A part that cannot be
// read is left out (an error line says why); any other failure is logged and no block is
// stored.
void log_system_info(const std::string& first_line = std::string());

// Appends to `out` the lines of the text file at `path` that start with one of `keys`
// (ignoring case), or all its lines when `keys` is empty, unchanged and in file order; empty
// lines are dropped. A file that cannot be opened adds nothing.
void read_proc_lines(const std::string& path, const std::vector<std::string>& keys,
                     std::vector<std::string>& out);

// The account name of the id (getpwuid_r / getgrgid_r with a 64 KiB buffer), or the id in
// decimal when there is no entry or the look-up fails.
std::string get_user_name(uid_t uid);
std::string get_group_name(gid_t gid);

}  // namespace logging
