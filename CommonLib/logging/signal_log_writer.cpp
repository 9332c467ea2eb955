/*
 * Writes log lines from a signal handler with plain system calls and fixed stack buffers, apart
 * from the log object and its buffer. Open() remembers errno and the signal number and opens the
 * file; Close() syncs it and puts errno back for the interrupted code. The text methods all end in
 * Put(), which falls back to standard error while no file is open; line prefixes are then left
 * out. Longer records are put together from several WriteText() calls, of which the first asks for
 * the prefix and the last for the newline. Most steps end with Sync(), so the finished pieces are
 * pushed to disk before the next one starts.
 */
#include "CommonLib/logging/signal_log_writer.h"

#include <cerrno>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>

#include "CommonLib/logging/signal_safe_settings.h"

namespace posixsignalsafelib {
namespace {

// Indexed by level. Level 2 has an empty text, so its lines show the signal name without a level
// mark.
const char* const kLevelTexts[] = {"DBG|", "TRC|", "", "WARN|", "ERR|"};

// Indexed by signal number as Linux counts on x86 and ARM: entry 11 is SIGSEGV, entry 31 SIGSYS.
const char* const kSignalNames[] = {
    "UNKNOWN",   "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",   "SIGTRAP",       "SIGABRT", "SIGBUS",
    "SIGFPE",    "SIGKILL", "SIGUSR1",   "SIGSEGV", "SIGUSR2",  "SIGPIPE",       "SIGALRM", "SIGTERM",
    "SIGSTKFLT", "SIGCHLD", "SIGCONT",   "SIGSTOP", "SIGTSTP",  "SIGTTIN",       "SIGTTOU", "SIGURG",
    "SIGXCPU",   "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGIO/SIGPOLL", "SIGPWR",  "SIGSYS"};

// Writes the decimal digits of `magnitude`, zero-padded to `min_digits`, with a '-' in front
// when `negative`, so that the text ends just before `end`, where the terminating zero goes.
// The text never starts before `begin`; `min_digits` is cut to the room there is.
char* format_decimal_into(char* begin, char* end, uint64_t magnitude, bool negative, int min_digits) {
    *end = '\0';
    char* p = end;
    // A negative number keeps one place free for its sign, so the padding cannot use up the whole
    // buffer.
    const long room = (end - begin) - (negative ? 1 : 0);
    if (min_digits > room) {
        min_digits = static_cast<int>(room);
    }
    int digits = 0;
    // The digits come out lowest first and are therefore stored backwards. The body runs at least
    // once, so 0 gives "0". With min_digits 3, the value -7 becomes "7", then "007", then "-007".
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        ++digits;
    } while (magnitude != 0 && p > begin);
    while (digits < min_digits) {
        *--p = '0';
        ++digits;
    }
    if (negative) {
        *--p = '-';
    }
    // The text starts somewhere inside the buffer, not at its beginning, so callers have to use
    // the returned pointer.
    return p;
}

// Negates in unsigned arithmetic, because -value would overflow for the smallest int64_t; here
// that value gives 2^63.
uint64_t magnitude_of(int64_t value) {
    return value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// A fixed stack buffer that texts are appended to; what does not fit is cut.
template <size_t N>
class text_buffer_t {
public:
    text_buffer_t() { data_[0] = '\0'; }
    void append(const char* text) {
        // One byte is kept for the terminating zero, so a buffer of 160 holds at most 159
        // characters and data_ is a valid C string after each append.
        while (*text != '\0' && size_ + 1 < N) {
            data_[size_++] = *text++;
        }
        data_[size_] = '\0';
    }
    void append_unsigned(uint64_t value, int min_digits) {
        char digits[32];
        append(format_decimal_into(digits, digits + sizeof digits - 1, value, false, min_digits));
    }
    void append_signed(int64_t value) {
        char digits[32];
        append(format_decimal_into(digits, digits + sizeof digits - 1, magnitude_of(value), value < 0, 0));
    }
    const char* c_str() const { return data_; }
    size_t size() const { return size_; }

private:
    char data_[N];
    size_t size_ = 0;
};

struct civil_date_t {
    int64_t year;
    unsigned month;
    unsigned day;
};

// The proleptic Gregorian date of a day count since 1970-01-01, by integer arithmetic over
// 400-year eras (each 146097 days), the year starting on 1 March so the leap day comes last.
civil_date_t civil_from_days(int64_t days) {
    // Moves day 0 from 1970-01-01 to 0000-03-01, the start of an era. Day 0 becomes 719468: era 4,
    // day_of_era 135080, year_of_era 369, day_of_year 306, month_from_march 10, which gives 1
    // January and, with the year correction below, 1970.
    days += 719468;
    // Division truncates towards zero, so negative counts are shifted first to round down: -1
    // falls into era -1 as its last day, 146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const uint64_t day_of_era = static_cast<uint64_t>(days - era * 146097);
    const uint64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // From March on, month lengths repeat as 31, 30, 31, 30, 31, which is 153 days per five
    // months; the same ratio gives the first day of the month below.
    const uint64_t month_from_march = (5 * day_of_year + 2) / 153;
    civil_date_t date;
    date.day = static_cast<unsigned>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    date.month = static_cast<unsigned>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
    // January and February belong to the March-based year that began in the previous calendar
    // year, hence the added 1.
    date.year = static_cast<int64_t>(year_of_era) + era * 400 + (date.month <= 2 ? 1 : 0);
    return date;
}

}  // namespace

const char* GetLevelText(int level) noexcept {
    return level >= 0 && level < static_cast<int>(sizeof kLevelTexts / sizeof kLevelTexts[0])
               ? kLevelTexts[level]
               : "";
}

// Numbers outside the table, such as the real-time signals, and 0 give "UNKNOWN".
const char* GetSignalName(int signal) noexcept {
    return signal > 0 && signal < static_cast<int>(sizeof kSignalNames / sizeof kSignalNames[0])
               ? kSignalNames[signal]
               : "UNKNOWN";
}

// The buffer must hold kDecimalBufferSize bytes and outlive the result, which points into it. A
// min_digits that is negative or too large means padding to the full width, less one place for the
// sign of a negative value.
const char* FormatDecimal(int value, char* buffer, int min_digits) noexcept {
    if (buffer == nullptr) {
        return "error: cannot convert integer to string";
    }
    if (min_digits < 0 || min_digits > static_cast<int>(kDecimalBufferSize) - 1) {
        min_digits = static_cast<int>(kDecimalBufferSize) - 1;
    }
    return format_decimal_into(buffer, buffer + kDecimalBufferSize - 1, magnitude_of(value), value < 0,
                               min_digits);
}

CSignalLogWriter::~CSignalLogWriter() {
    if (fd_ != -1) {
        Close();
    }
}

// Overwrites fd_ without closing it, so a writer that already has a file needs Close() first. No
// flock is taken here, and since flock is advisory, a lock held by the regular log does not stop
// these writes; O_APPEND puts each of them at the current end of the file.
void CSignalLogWriter::Open(const char* path, bool follow_symlinks, int signal) noexcept {
    fd_ = -1;
    signal_ = signal;
    // Saved before open() can change it; Close() restores this value.
    saved_errno_ = errno;
    if (path != nullptr) {
        int flags = O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC;
        if (!follow_symlinks) {
            flags |= O_NOFOLLOW;
        }
        fd_ = ::open(path, flags, 0666);
    }
    // With fd_ still -1, these Put() calls go to standard error, as does all later text.
    if (fd_ == -1) {
        Put("Couldn't open log file: ");
        if (path != nullptr) {
            Put(path);
        }
        Put("\n");
    }
}

void CSignalLogWriter::OpenForSignal(int signal) noexcept {
    const SSignalSafeSettings& settings = GetSettings();
    Open(GetLogFilePath(settings), GetFollowLogSymlinks(settings), signal);
}

void CSignalLogWriter::Close() noexcept {
    if (fd_ != -1) {
        ::fsync(fd_);
        ::close(fd_);
        fd_ = -1;
    }
    // Restored even when no file is open, so Close() is also of use after a failed Open(); the
    // destructor skips it in that case.
    errno = saved_errno_;
}

// Continues after a partial write and repeats an interrupted one. On false, part of the data may
// have been written and errno still holds the reason, which WriteSenderCommandLine() reports.
bool CSignalLogWriter::Put(const char* data, size_t size) noexcept {
    const int fd = fd_ == -1 ? STDERR_FILENO : fd_;
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool CSignalLogWriter::Put(const char* text) noexcept {
    return Put(text, std::strlen(text));
}

void CSignalLogWriter::Sync() noexcept {
    if (fd_ != -1) {
        ::fsync(fd_);
    }
}

void CSignalLogWriter::PutUnsigned(uint64_t value) noexcept {
    char digits[32];
    Put(format_decimal_into(digits, digits + sizeof digits - 1, value, false, 0));
    Sync();
}

void CSignalLogWriter::WriteLinePrefix(int level) noexcept {
    if (fd_ == -1) {
        return;
    }
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
        // A negative nanosecond count tells WriteLinePrefixAt() to omit the time instead of
        // printing a date in 1970.
        now.tv_sec = -1;
        now.tv_nsec = -1;
    }
    WriteLinePrefixAt(level, now);
}

void CSignalLogWriter::WriteLinePrefixAt(int level, const timespec& now) noexcept {
    if (fd_ == -1) {
        return;
    }
    // The prefix is gathered first and handed to Put() whole, so that it normally reaches the file
    // in one write and is not mixed with lines of other writers.
    text_buffer_t<160> prefix;
    // A failed clock read (marked by a negative nanosecond count) leaves the time out.
    if (now.tv_nsec >= 0) {
        int64_t days = now.tv_sec / 86400;
        int64_t seconds_of_day = now.tv_sec % 86400;
        // Times before 1970 leave a negative remainder. For tv_sec -1 the result is second 86399
        // of day -1, which is 31.12.1969 23:59:59.
        if (seconds_of_day < 0) {
            seconds_of_day += 86400;
            --days;
        }
        // The date is computed here because localtime_r and strftime are not async-signal-safe. A
        // tv_sec of 90061 with 5000000 ns prints as [02.01.1970 01:01:01.005 UTC].
        const civil_date_t date = civil_from_days(days);
        prefix.append("[");
        prefix.append_unsigned(date.day, 2);
        prefix.append(".");
        prefix.append_unsigned(date.month, 2);
        prefix.append(".");
        prefix.append_unsigned(static_cast<uint64_t>(date.year), 4);
        prefix.append(" ");
        prefix.append_unsigned(static_cast<uint64_t>(seconds_of_day / 3600), 2);
        prefix.append(":");
        prefix.append_unsigned(static_cast<uint64_t>(seconds_of_day / 60 % 60), 2);
        prefix.append(":");
        prefix.append_unsigned(static_cast<uint64_t>(seconds_of_day % 60), 2);
        prefix.append(".");
        prefix.append_unsigned(static_cast<uint64_t>(now.tv_nsec / 1000000), 3);
        prefix.append(" UTC] ");
    }
    prefix.append("<");
    // This is the pthread_t value in decimal, not the kernel's thread id.
    prefix.append_unsigned(static_cast<uint64_t>(::pthread_self()), 0);
    prefix.append(">");
    prefix.append(" sig  | ");
    prefix.append(GetLevelText(level));
    prefix.append(GetSignalName(signal_));
    prefix.append(". ");
    Put(prefix.c_str(), prefix.size());
}

// The level only shows in the prefix, so without one it has no effect; WriteDecimal() passes 0 for
// that reason.
void CSignalLogWriter::WriteText(const char* text, int level, bool with_prefix, bool with_newline) noexcept {
    if (with_prefix) {
        WriteLinePrefix(level);
    }
    Put(text);
    if (with_newline) {
        Put("\n");
    }
    Sync();
}

void CSignalLogWriter::WriteTextAndNumber(const char* text, int64_t number, int level) noexcept {
    WriteText(text, level, true, false);
    WriteDecimal(number, false);
    Put("\n");
    Sync();
}

void CSignalLogWriter::WriteDecimal(int64_t value, bool with_newline) noexcept {
    char digits[32];
    WriteText(format_decimal_into(digits, digits + sizeof digits - 1, magnitude_of(value), value < 0, 0), 0,
              false, with_newline);
}

void CSignalLogWriter::WriteHex64(uint64_t value, bool with_newline) noexcept {
    Put("0x");
    Sync();
    char digits[16];
    // Fills all 16 places from the right, so 0x1f is written as 0x000000000000001f. The array has
    // no terminating zero and goes out by size.
    for (int i = 15; i >= 0; --i) {
        digits[i] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    }
    Put(digits, sizeof digits);
    Sync();
    if (with_newline) {
        Put("\n");
        Sync();
    }
}

// Writes sign and magnitude without "0x" or padding: -255 gives "-ff". The text is built
// backwards, so the newline is stored first; at most 18 of the 24 bytes are used.
void CSignalLogWriter::WriteSignedHex(int64_t value) noexcept {
    char text[24];
    char* p = text + sizeof text;
    *--p = '\n';
    uint64_t magnitude = magnitude_of(value);
    do {
        *--p = "0123456789abcdef"[magnitude & 0xF];
        magnitude >>= 4;
    } while (magnitude != 0);
    if (value < 0) {
        *--p = '-';
    }
    Put(p, static_cast<size_t>(text + sizeof text - p));
    Sync();
}

// The pieces form a single line, for example "Received signal [15] from uid [0], PID [1], code
// [0]" after the prefix.
void CSignalLogWriter::WriteSignalRecord(const siginfo_t& info) noexcept {
    WriteText("Received signal [", kSignalLogInfo, true, false);
    WriteDecimal(info.si_signo, false);
    WriteText("] from uid [", kSignalLogInfo, false, false);
    PutUnsigned(info.si_uid);
    WriteText("], PID [", kSignalLogInfo, false, false);
    WriteDecimal(info.si_pid, false);
    WriteText("], code [", kSignalLogInfo, false, false);
    WriteDecimal(info.si_code, false);
    WriteText("]", kSignalLogInfo, false, true);
}

void CSignalLogWriter::WriteSenderCommandLine(pid_t pid) noexcept {
    text_buffer_t<256> path;
    path.append("/proc/");
    path.append_signed(pid);
    path.append("/cmdline");
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        // Copied at once, since the writes that follow may change errno.
        const int error = errno;
        // The sender may have ended already, and its /proc entry with it, so this is logged as
        // information and not as an error.
        if (error == ENOENT) {
            WriteText("cmdline of the process, that sent the signal doesn't exist", kSignalLogInfo, true,
                      true);
        } else {
            WriteText("Cannot open file '", kSignalLogError, true, false);
            WriteText(path.c_str(), kSignalLogError, false, false);
            WriteText("', errno: ", kSignalLogError, false, false);
            WriteDecimal(error, true);
        }
        return;
    }
    WriteText("Commandline of the process, that sent the signal: ", kSignalLogInfo, true, false);
    char chunk[255];
    for (;;) {
        const ssize_t count = ::read(file, chunk, sizeof chunk);
        // End of file also ends the log line, which was started without a newline.
        if (count == 0) {
            WriteText("\n", kSignalLogInfo, false, false);
            break;
        }
        if (count < 0) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            text_buffer_t<320> text;
            text.append("Failed to read data from file '");
            text.append(path.c_str());
            text.append("', errno: ");
            WriteTextAndNumber(text.c_str(), error, kSignalLogError);
            break;
        }
        // The arguments are separated by zero bytes; they read as words separated by blanks.
        for (ssize_t i = 0; i < count; ++i) {
            if (chunk[i] == '\0') {
                chunk[i] = ' ';
            }
        }
        if (!Put(chunk, static_cast<size_t>(count))) {
            WriteTextAndNumber("Failed to write read buffer to the log file, errno: ", errno,
                               kSignalLogError);
            break;
        }
        Sync();
    }
    ::close(file);
}

// Records at most 32 frames, including those of the handler itself.
void CSignalLogWriter::WriteBacktrace() noexcept {
    WriteText(" Backtrace:", kSignalLogError, true, true);
    void* frames[32];
    const int count = ::backtrace(frames, 32);
    // backtrace_symbols_fd writes straight to the descriptor, while backtrace_symbols would
    // allocate memory. It bypasses Put(), so the fallback to standard error is repeated here.
    if (count > 0) {
        ::backtrace_symbols_fd(frames, count, fd_ == -1 ? STDERR_FILENO : fd_);
    }
    Sync();
    WriteText(" End of stack trace.", kSignalLogError, true, true);
}

// The context is the third argument of an SA_SIGINFO handler. The first line shows the fault
// address and then the instruction pointer, which stays 0 without a context or on processors other
// than x86-64.
void CSignalLogWriter::WriteFaultDetails(const siginfo_t& info, const void* context) noexcept {
    uint64_t instruction = 0;
#if defined(__x86_64__)
    if (context != nullptr) {
        instruction =
            static_cast<uint64_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
    }
#else
    (void)context;
#endif
    const uint64_t address = reinterpret_cast<uint64_t>(info.si_addr);
    WriteText(" Segmentation fault at ", kSignalLogError, true, false);
    WriteHex64(address, false);
    WriteText(" ", kSignalLogError, false, false);
    WriteHex64(instruction, true);
    WriteTextAndNumber(" info.si_errno = ", info.si_errno, kSignalLogError);
    WriteTextAndNumber(" info.si_code  = ", info.si_code, kSignalLogError);
    WriteText(" info.si_addr  = ", kSignalLogError, true, false);
    WriteHex64(address, true);
}

}  // namespace posixsignalsafelib
