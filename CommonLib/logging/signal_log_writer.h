// posixsignalsafelib::CSignalLogWriter: writes diagnostic text from inside a signal handler,
// where the ordinary log cannot be used (it allocates and locks). It lives on the handler's
// stack, opens the process's current log file (signal_safe_settings.h) in append mode, writes
// each fragment straight to the descriptor and syncs it, and closes the file again:
//
//   posixsignalsafelib::CSignalLogWriter writer;
//   writer.OpenForSignal(signal);
//   writer.WriteSignalRecord(*info);            // "... sig  | SIGTERM. Received signal [15] from ..."
//   writer.WriteSenderCommandLine(info->si_pid);
//   writer.Close();                             // errno as the interrupted code left it
//
// A line prefix reads "[dd.mm.yyyy hh:mm:ss.mmm UTC] <pthread_self> sig  | " followed by the
// level text ("ERR|", "" for information) and the writer's signal name and ". ". The date is
// computed arithmetically from the real-time clock, without library time conversions.
// Without an open file every fragment goes to standard error, without prefixes.
//
// Nothing here allocates, locks, throws or uses the formatting library; only
// async-signal-safe system calls (and backtrace / backtrace_symbols_fd in WriteBacktrace).
// Each handler call has its own writer; fragments of two records written at the same time may
// interleave, none is lost.
#pragma once

#include <cstddef>
#include <cstdint>

#include <signal.h>
#include <sys/types.h>
#include <time.h>

namespace posixsignalsafelib {

// Level numbers; handlers use information and error.
enum ESignalLogLevel : int {
    kSignalLogDebug = 0,
    kSignalLogTrace = 1,
    kSignalLogInfo = 2,
    kSignalLogWarning = 3,
    kSignalLogError = 4,
};

// Size of the buffer FormatDecimal writes into.
constexpr size_t kDecimalBufferSize = 128;

// "DBG|", "TRC|", "" (information), "WARN|", "ERR|"; "" for any other level.
const char* GetLevelText(int level) noexcept;
// The Linux x86-64 name of signals 1 to 31 ("SIGSEGV", "SIGIO/SIGPOLL"); "UNKNOWN" otherwise.
const char* GetSignalName(int signal) noexcept;

// The decimal text of `value` in the caller's 128-byte `buffer`, left-padded with zeros to
// `min_digits` digits (at most 127; a larger or negative count counts as 127), a minus sign
// in front of the zeros ("-005"). Returns a pointer into the buffer, or the constant text
// "error: cannot convert integer to string" when `buffer` is null.
const char* FormatDecimal(int value, char* buffer, int min_digits) noexcept;

class CSignalLogWriter {
public:
    CSignalLogWriter() noexcept = default;
    // Closes a file that is still open.
    ~CSignalLogWriter();
    CSignalLogWriter(const CSignalLogWriter&) = delete;
    CSignalLogWriter& operator=(const CSignalLogWriter&) = delete;

    // Keeps `signal` and errno, then opens `path` (O_RDWR | O_CREAT | O_APPEND, mode 0666
    // before the umask, O_NOFOLLOW unless `follow_symlinks`). Without a path, or when open
    // fails, writes "Couldn't open log file: " + the path + "\n" to standard error.
    void Open(const char* path, bool follow_symlinks, int signal) noexcept;
    // Open with the path and follow flag of the process's settings.
    void OpenForSignal(int signal) noexcept;
    // Syncs and closes an open file, then restores the errno saved by Open.
    void Close() noexcept;
    int GetFd() const noexcept { return fd_; }

    // The line prefix with the real-time clock's time; nothing without an open file or when
    // the clock cannot be read (then only the time part is left out).
    void WriteLinePrefix(int level) noexcept;
    // The same for the given time (seconds since 1970 UTC and nanoseconds).
    void WriteLinePrefixAt(int level, const timespec& now) noexcept;

    // Prefix (when asked), `text`, "\n" (when asked), then a sync.
    void WriteText(const char* text, int level, bool with_prefix, bool with_newline) noexcept;
    // Prefix and `text`, the number in signed decimal, "\n"; each synced.
    void WriteTextAndNumber(const char* text, int64_t number, int level) noexcept;
    // Signed decimal, without prefix.
    void WriteDecimal(int64_t value, bool with_newline) noexcept;
    // "0x" and 16 lower-case hexadecimal digits.
    void WriteHex64(uint64_t value, bool with_newline) noexcept;
    // Lower-case hexadecimal without leading zeros, "-" and the magnitude for a negative
    // value, then "\n".
    void WriteSignedHex(int64_t value) noexcept;

    // "Received signal [" si_signo "] from uid [" si_uid "], PID [" si_pid "], code ["
    // si_code "]" and "\n", with the information prefix.
    void WriteSignalRecord(const siginfo_t& info) noexcept;
    // "Commandline of the process, that sent the signal: " and the arguments of /proc/<pid>/
    // cmdline, each followed by a blank, then "\n"; "cmdline of the process, that sent the
    // signal doesn't exist" when there is no such process (pid 0, or it has ended).
    void WriteSenderCommandLine(pid_t pid) noexcept;
    // " Backtrace:", up to 32 frames (backtrace_symbols_fd), " End of stack trace.".
    void WriteBacktrace() noexcept;
    // Four error lines: " Segmentation fault at " with the fault address and the instruction
    // pointer of `context` (a ucontext_t; 0 without one), " info.si_errno = ",
    // " info.si_code  = " and " info.si_addr  = ".
    void WriteFaultDetails(const siginfo_t& info, const void* context) noexcept;

private:
    // Writes all `size` bytes to the file, or to standard error without one; false on failure.
    bool Put(const char* data, size_t size) noexcept;
    bool Put(const char* text) noexcept;
    void Sync() noexcept;
    void PutUnsigned(uint64_t value) noexcept;

    int fd_ = -1;
    int signal_ = 0;
    int saved_errno_ = 0;
};

}  // namespace posixsignalsafelib
