// Signal handling of the service process and the supervisor: one call early in the process
// installs a handler for every signal of interest (signal_handlers.h, crash_handler.h) and
// starts the Ctrl-C thread (posix_ctrl_c_exec_thread.h); one call at the end stops it:
//
//   posix::SetupSignalHandlers(true, true, false);   // before any other thread starts
//   ... SIGINT, SIGTERM or SIGHUP signal synch::GetAppStopEvt() ("Application is shutting down.")
//   posix::StopSignalHandling();
//
// Dispositions after the set-up: SIGINT Ctrl-C (with "POSIX: Received CTRL-C signal." on
// standard output); SIGTERM and SIGHUP Ctrl-C without it, or logged and re-raised when not
// taken as Ctrl-C; SIGUSR1 a wake-up of the Ctrl-C thread that it logs and ignores; SIGXFSZ
// logged, then exit status 1; SIGFPE, SIGQUIT, SIGXCPU logged, then their default action;
// SIGABRT the same with a backtrace; SIGPIPE logged and otherwise ignored (the write sees
// EPIPE); SIGSEGV and SIGILL the crash record, then death by SIGSEGV. The handlers have
// SA_SIGINFO only: no SA_RESTART, so a blocking call they interrupt fails with EINTR.
//
// Thread-safety: the set-up and StopSignalHandling are called from the main thread only.
#pragma once

#include <string>

#include <signal.h>

namespace posix {

using signal_handler_t = void (*)(int, siginfo_t*, void*);

// Creates the sync point, starts the Ctrl-C thread (the signal list SIGUSR1, SIGINT; the
// action OnCtrlC) and keeps it in the process-wide slot (an earlier one is stopped and
// released), publishes the sync point to the handlers, sets the follow-symlinks flag of the
// crash log (false: the log file is opened with O_NOFOLLOW), installs the handlers and
// finally blocks SIGINT and SIGUSR1 in the calling thread, so that they reach the Ctrl-C
// thread. A failure to start the Ctrl-C thread leaves before any handler is installed.
void SetupSignalHandlers(bool term_as_ctrl_c, bool hup_as_ctrl_c, bool follow_log_symlinks);

// sigaction with `handler`, SA_SIGINFO and an empty mask. A failure is logged on the general
// section as "Cannot set custom signal handler for signal [%1] errno [%2]"; never throws.
void SetCustomSignalHandler(int signal, signal_handler_t handler);

// Stops the Ctrl-C thread in the slot, if any, and empties the slot. The handlers stay.
// An exception from Stop reaches the caller (the slot is then kept).
void StopSignalHandling();

// The log file the signal handlers write into (the log set-up passes each file it opens).
void SetSignalLogPath(const std::string& path);

// The Ctrl-C thread's action: Signal on the application stop event with its own message.
void OnCtrlC();

}  // namespace posix
