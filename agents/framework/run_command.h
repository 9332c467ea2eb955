// The agents' blocking runner of short external programs (zpool, zfs, ...) and the small
// process utilities beside it: the core-dump switches and the gcore dump, lsof of a path, the
// output of a shell command line, and the default log path.
//
//   std::string err, out;
//   posix::RunCommand("zpool", {"list", "-H"}, err, out, 0, boost::none, true, true);
//   const std::string listing = posix::RunCommandLogged("zfs", {"list"}, false, 30000, boost::none, true,
//   true);
//
// The program is run with an argument vector, never through a shell (ReadCommandOutput is
// the one exception and says so). Log lines go to the section "dmn". The functions keep no
// state but the core-dump settings; several may run at once on different threads.
#pragma once

#include <string>
#include <vector>

#include <boost/optional.hpp>

namespace posix {

// Runs `command` (searched in PATH) with `arguments`, its standard streams on pipes, and waits
// for it: without a limit when `timeout_ms` < 1, else at most that long. `umask` is applied in
// the child when given; `log_command_line` logs the start; `reset_signal_handlers` gives the
// child default signal dispositions. `error_output` and `standard_output` receive what the
// child wrote (carriage returns dropped, up to a NUL byte, line feeds at the end removed),
// also when the call fails by the exit code. A non-zero exit code raises exc::runtime_exc_t
// with the code as its code: its message is the error output, with the trace line "Child
// process has failed. Exit code: [<code>].", or that text alone when the error output is
// empty. Every failure (also "Child process wait timeout." and "Child process has been
// terminated by signal [<n>].") gets the trace line "Failed to run command [<command>] with
// arguments." ("without arguments" for an empty vector); a child still running then is ended
// with SIGTERM and collected.
void RunCommand(const std::string& command, const std::vector<std::string>& arguments,
                std::string& error_output, std::string& standard_output, int timeout_ms,
                const boost::optional<int>& umask, bool log_command_line, bool reset_signal_handlers);

// RunCommand inside the trace "Running [<command>]": logs the standard output (info) and the
// error output (a warning, or exc::runtime_exc_t with it as the message when
// `fail_on_error_output` is set); returns the standard output.
std::string RunCommandLogged(const std::string& command, const std::vector<std::string>& arguments,
                             bool fail_on_error_output, int timeout_ms, const boost::optional<int>& umask,
                             bool log_command_line, bool reset_signal_handlers);

// Logs the output of `lsof <path>` (the path one argument, whatever it holds); a failure is the
// warning "Failed to run lsof for path: [<path>]." with the error. Nothing for an empty path;
// never throws.
void LogOpenFiles(const std::string& path);

// The standard output of `command_line` run by /bin/sh (popen): exactly the bytes it wrote;
// its exit status is not examined. The text is shell text - never build it from outside
// input. A pipe that cannot be opened raises posix::errno_exc_t "Failed to execute
// <command line>.".
std::string ReadCommandOutput(const std::string& command_line);

// Where GenerateCoreDump puts a dump.
struct core_dump_settings_t {
    std::string folder;
    std::string dump_name;

    // The process-wide record, created on first use.
    static core_dump_settings_t& instance();
};

// The core-file size limit (RLIMIT_CORE), soft and hard, to unlimited / to 0. A limit the
// process may not raise is logged as a warning and left as it is.
void EnableCoreDumps();
void DisableCoreDumps();
// The folder of `path` (when it has one) and `dump_name` into the settings.
void SetCoreDumpLocation(core_dump_settings_t& settings, const std::string& path,
                         const std::string& dump_name);
// When the agent option LinuxGcoreDumpEnabled is on: gcore writes "<name>.Core.Dump.<pid>" of
// this process, moved into the settings' folder. A failure is the warning "Failed to generate
// core dump with gcore."; never throws.
void GenerateCoreDump(const core_dump_settings_t& settings);

// "/var/log/kavor" joined with `file_name`.
std::string GetDefaultLogPath(const std::string& file_name);

}  // namespace posix
