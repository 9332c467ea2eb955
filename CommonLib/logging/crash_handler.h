// The crash handler for SIGSEGV and SIGILL: it writes the fault details, the general
// registers and a backtrace into the process's current log file (signal_log_writer.h) and
// then lets the process die by SIGSEGV:
//
//   posix::SetSignalLogPath(log_path);               // done by the log set-up
//   posixsignalsafelib::InstallCrashHandlers();
//   // a fault now leaves " Segmentation fault at ...", " reg[0]  = 0x..." .. " reg[22]  = 0x...",
//   // " Backtrace:", the frames and " End of stack trace." in the log
//
// The handlers allocate nothing and take no lock. No signal record and no sender command
// line are written for a crash.
#pragma once

#include <signal.h>

namespace posixsignalsafelib {

// Installs OnCrashSignal for SIGSEGV and then SIGILL (SA_SIGINFO, empty mask); failures are
// ignored. Calls backtrace once first, so that the unwinder it loads on first use (which
// allocates) is in place before a handler needs it.
void InstallCrashHandlers() noexcept;

// For SIGSEGV and SIGILL: the fault details, 23 lines " reg[i]  = 0x" with general register
// i (the Linux x86-64 order R8 .. CR2), the backtrace, then SIGSEGV with its default action
// is raised (for a SIGILL too). For any other signal: "Signal received. Raising signal for
// default handling." and that signal is raised with its default action.
void OnCrashSignal(int signal, siginfo_t* info, void* context) noexcept;

// A one-argument handler nobody installs: "Signal received. Raising signal for default
// handling.", then the signal with its default action.
void OnSignalDefault(int signal) noexcept;

}  // namespace posixsignalsafelib
