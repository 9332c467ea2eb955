// The signal handlers of the service process and the supervisor (installed by
// posix::SetupSignalHandlers, signal_setup.h). Each runs in signal context: it opens a
// crash-log writer (signal_log_writer.h) on the process's current log file for its signal,
// does its work and closes the writer again, allocating nothing and taking no lock.
//
// "the record" below is the writer's signal record and the sender's command line:
//   "... sig  | SIGTERM. Received signal [15] from uid [0], PID [812], code [0]"
//   "... sig  | SIGTERM. Commandline of the process, that sent the signal: kill 1234 "
//
// Handlers that hand a Ctrl-C to the Ctrl-C thread use the process-wide sync point
// (signal_handler_ctrl_c_thread_sync_point.h); without one they write "Sync point with Posix
// Ctrl-C thread is unavailable." and drop the signal.
#pragma once

#include <signal.h>

namespace posixsignalsafelib {

// SIGINT: the record, "POSIX: Received CTRL-C signal.\n" on standard output, then a Ctrl-C
// for the Ctrl-C thread.
void OnCtrlC(int signal, siginfo_t* info, void* context) noexcept;
// SIGTERM, SIGHUP: OnCtrlC without the standard-output line.
void OnCtrlCQuiet(int signal, siginfo_t* info, void* context) noexcept;
// SIGUSR1: no record; a wake-up of the Ctrl-C thread that asks for nothing (without a sync
// point: "Sync point with Posix Ctrl-C thread is unavailable. Stop signal will be dropped.").
void OnStopSignal(int signal, siginfo_t* info, void* context) noexcept;
// SIGXFSZ: the record, then _exit with status 1.
void OnTerminatingSignal(int signal, siginfo_t* info, void* context) noexcept;
// SIGFPE, SIGQUIT, SIGXCPU (and SIGTERM, SIGHUP when not taken as Ctrl-C): the record, then
// the signal is raised again with its default action, which takes effect when the handler
// returns.
void OnSignalReraise(int signal, siginfo_t* info, void* context) noexcept;
// SIGABRT: OnSignalReraise with the backtrace after the command line.
void OnSignalReraiseWithBacktrace(int signal, siginfo_t* info, void* context) noexcept;
// SIGPIPE: the record; the process carries on and the failing write sees EPIPE.
void OnSigPipe(int signal, siginfo_t* info, void* context) noexcept;
// Installed by nobody: the record, and a Ctrl-C for SIGTERM and SIGINT.
void OnTerminationRequest(int signal, siginfo_t* info, void* context) noexcept;

}  // namespace posixsignalsafelib
