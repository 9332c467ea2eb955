// Running an external program to completion: the service's installers run the system tools
// (service managers, copying unit files) through posix::execute_command, which turns any end
// but exit code 0 into an exception; plus a few process queries.
//
//   posix::execute_command("/usr/bin/systemctl", {"daemon-reload"});
//   // exit code 3: exc::runtime_exc_t "Child execution has failed. Exit code: [3]." (code 3)
//   //   --tr:Failed to join process with pid [4242].
//   //   --tr:Failed to execute [/usr/bin/systemctl].
//
// Unlike posix::CChildProcess (child_process.h) the child gets no pipes: it inherits the
// caller's standard input, output and error, and every other descriptor is closed. Every
// argument is logged ("Argument [%1]." on the general section), so no secret may be passed.
// The wait has no time-out.
//
// Thread-safety: execute_command and execute_command_capture_error set SIGCHLD to its default
// action for the length of the call (a SIG_IGN disposition would make the kernel reap the
// child before the wait) and put the previous disposition back on every way out. That
// disposition is process-wide, so these calls run one at a time, under one process-wide mutex.
// The other functions keep no state.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace posix {

// Runs `path` (looked up in PATH when it holds no "/") with `arguments`, waits for it and
// raises unless it exited with 0 (texts: check_child_exit). A program that cannot be executed
// exits with the exec errno as its code. Every failure carries the trace line
// "Failed to execute [%1].". SIGCHLD: see the file comment ("Failed to set signal handler.").
void execute_command(const std::string& path, const std::vector<std::string>& arguments);
void execute_command(const std::string& path);
void execute_command(const std::string& path, const std::string& a1);
void execute_command(const std::string& path, const std::string& a1, const std::string& a2);
void execute_command(const std::string& path, const std::string& a1, const std::string& a2,
                     const std::string& a3);

// Starts the child and returns its pid (logged as "Child PID [%1]."). A failed fork raises
// posix::errno_exc_t "Failed to fork child process for command execution."; every failure
// carries the trace line "Failed to execute async [%1].". The caller must join the child.
pid_t execute_command_async(const std::string& path, const std::vector<std::string>& arguments);

// Blocking waitpid; the raw wait status in `status`. Logs "Going to join child process with PID
// [%1] ..." and "Child process with PID [%1] joined". A failure raises posix::errno_exc_t
// "Failed to join child process.".
void join_child_process(pid_t pid, int& status);

// Joins the child and raises exc::runtime_exc_t unless it exited with 0: "Child ended because
// uncaught signal: [%1]."; "Unexpected status: [%1]." (code = the status); "Child execution
// has failed. Exit code: [%1]." (code = the exit code). Every failure carries the trace line
// "Failed to join process with pid [%1].".
void check_child_exit(pid_t pid);

// As execute_command, but the child's standard error goes to a pipe, and a child that exits
// with a code other than 0 raises exc::runtime_exc_t whose message is the first 4096 bytes it
// wrote there ("Problem with <path>" when it wrote nothing), with the trace line "Process
// finished with error. Exit code: %1". A child ended by a signal or stopped raises
// "Unexpected status: [%1].". The pipe is drained while the child runs, so a child that writes
// more than a pipe holds does not block for ever.
void execute_command_capture_error(const std::string& path, const std::vector<std::string>& arguments);

// kill(pid, signal), logging "Signal [%1] has been sent to PID [%2]". A failure raises
// posix::errno_exc_t "Failed to kill process." with the trace line "Failed to kill process with
// pid [%1] with signal [%2].", and logs nothing.
void kill_process(pid_t pid, int signal);

// kill(pid, 0): true when it succeeds, false on ESRCH; any other errno (EPERM included) raises
// posix::errno_exc_t "Failed to check whether process is running".
bool is_process_running(pid_t pid);

namespace proc {

// Whether any process runs `executable` (a path or a bare file name), as
// posix::proc::enum_processes finds them (process_info.h); its failure passes on.
bool is_process_running(const std::string& executable);

}  // namespace proc
}  // namespace posix
