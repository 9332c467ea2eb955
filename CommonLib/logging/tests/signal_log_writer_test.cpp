#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "CommonLib/logging/crash_handler.h"
#include "CommonLib/logging/signal_log_writer.h"
#include "CommonLib/logging/signal_safe_settings.h"
#include "tests/support/crash_log_text.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

namespace fs = boost::filesystem;
using posixsignalsafelib::CSignalLogWriter;

using test_support::crash_line_body;
using test_support::lines_of;
using test_support::read_file;

class SignalLogWriterTest : public ::testing::Test {
protected:
    SignalLogWriterTest() : log_((dir_ / "crash.log").string()) {}

    // What `write` put into a fresh log file through a writer opened for `signal`.
    template <typename F>
    std::string Written(int signal, F write) {
        fs::remove(log_);
        CSignalLogWriter writer;
        writer.Open(log_.c_str(), true, signal);
        write(writer);
        writer.Close();
        return read_file(log_);
    }

    test_support::temp_folder_t folder_{"kavor-siglog"};
    const fs::path dir_{folder_.path()};
    std::string log_;
};

TEST(FormatDecimal, PadsWithZerosBehindTheSign) {
    struct Case {
        int value;
        int min_digits;
        std::string expected;
    } cases[] = {
        {7, 2, "07"},    {0, 4, "0000"}, {0, 0, "0"}, {-5, 3, "-005"}, {INT_MIN, 0, "-2147483648"},
        {123, 1, "123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        char buffer[posixsignalsafelib::kDecimalBufferSize];
        EXPECT_EQ(posixsignalsafelib::FormatDecimal(c.value, buffer, c.min_digits), c.expected);
    }
}

TEST(FormatDecimal, KeepsTextAndZeroInsideTheBuffer) {
    char buffer[posixsignalsafelib::kDecimalBufferSize];
    const std::string padded = posixsignalsafelib::FormatDecimal(5, buffer, 1000);
    EXPECT_EQ(padded, std::string(126, '0') + "5");
    const std::string negative = posixsignalsafelib::FormatDecimal(-5, buffer, -1);
    EXPECT_EQ(negative.size(), 127u);
    EXPECT_EQ(negative.substr(0, 2), "-0");
    EXPECT_STREQ(posixsignalsafelib::FormatDecimal(5, nullptr, 0), "error: cannot convert integer to string");
}

TEST_F(SignalLogWriterTest, PrefixDateIsRightAcrossLeapRules) {
    const std::string tid = std::to_string(static_cast<uint64_t>(::pthread_self()));
    struct Case {
        time_t seconds;
        long nanoseconds;
        int signal;
        int level;
        std::string expected;
    } cases[] = {
        {0, 0, SIGSEGV, posixsignalsafelib::kSignalLogError,
         "[01.01.1970 00:00:00.000 UTC] <" + tid + "> sig  | ERR|SIGSEGV. "},
        {1765753805, 42000000, SIGSEGV, posixsignalsafelib::kSignalLogError,
         "[14.12.2025 23:10:05.042 UTC] <" + tid + "> sig  | ERR|SIGSEGV. "},
        {1709164800, 999999999, SIGTERM, posixsignalsafelib::kSignalLogInfo,
         "[29.02.2024 00:00:00.999 UTC] <" + tid + "> sig  | SIGTERM. "},
        {4107542399, 999000000, SIGSEGV, posixsignalsafelib::kSignalLogError,
         "[28.02.2100 23:59:59.999 UTC] <" + tid + "> sig  | ERR|SIGSEGV. "},
        {4107542400, 0, SIGSEGV, posixsignalsafelib::kSignalLogError,
         "[01.03.2100 00:00:00.000 UTC] <" + tid + "> sig  | ERR|SIGSEGV. "},
        {951782400, 0, SIGINT, posixsignalsafelib::kSignalLogWarning,
         "[29.02.2000 00:00:00.000 UTC] <" + tid + "> sig  | WARN|SIGINT. "},
        {-1, 0, 40, posixsignalsafelib::kSignalLogError,
         "[31.12.1969 23:59:59.000 UTC] <" + tid + "> sig  | ERR|UNKNOWN. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        timespec at{};
        at.tv_sec = c.seconds;
        at.tv_nsec = c.nanoseconds;
        EXPECT_EQ(Written(c.signal, [&](CSignalLogWriter& w) { w.WriteLinePrefixAt(c.level, at); }),
                  c.expected);
    }
}

TEST_F(SignalLogWriterTest, NumbersInHexAndDecimal) {
    struct Case {
        const char* what;
        std::string written;
        std::string expected;
    } cases[] = {
        {"hex64", Written(SIGSEGV, [](CSignalLogWriter& w) { w.WriteHex64(31, true); }),
         "0x000000000000001f\n"},
        {"hex64 zero", Written(SIGSEGV, [](CSignalLogWriter& w) { w.WriteHex64(0, false); }),
         "0x0000000000000000"},
        {"signed hex all ones", Written(SIGSEGV, [](CSignalLogWriter& w) { w.WriteSignedHex(-1); }), "-1\n"},
        {"signed hex zero", Written(SIGSEGV, [](CSignalLogWriter& w) { w.WriteSignedHex(0); }), "0\n"},
        {"signed hex", Written(SIGSEGV, [](CSignalLogWriter& w) { w.WriteSignedHex(0x7ffd1234abcd); }),
         "7ffd1234abcd\n"},
        {"decimal", Written(SIGSEGV, [](CSignalLogWriter& w) { w.WriteDecimal(-42, true); }), "-42\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.written, c.expected);
    }
}

TEST_F(SignalLogWriterTest, SignalRecordTakesTheNumbersFromTheSiginfo) {
    siginfo_t info{};
    info.si_signo = SIGTERM;
    info.si_code = 0;
    info.si_pid = 4321;
    info.si_uid = 1000;
    const std::string text = Written(SIGHUP, [&](CSignalLogWriter& w) { w.WriteSignalRecord(info); });
    EXPECT_EQ(crash_line_body(text), "SIGHUP. Received signal [15] from uid [1000], PID [4321], code [0]\n");
    EXPECT_TRUE(std::regex_match(
        text, std::regex(R"(\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3} UTC\] <\d+> sig  \| .*\n)")))
        << text;
}

TEST_F(SignalLogWriterTest, SenderCommandLineReadsTheSendersArguments) {
    // posix_spawn returns as soon as the exec has begun, before the kernel has set the new
    // program's argument area: /proc/<pid>/cmdline may still be empty then. The child says when
    // it runs its script, and then waits on a pipe that this test holds open.
    int ready[2] = {-1, -1};
    int hold[2] = {-1, -1};
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, hold[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
    for (const int fd : {ready[0], ready[1], hold[0], hold[1]}) {
        ::posix_spawn_file_actions_addclose(&actions, fd);
    }
    char arg0[] = "sh";
    char arg1[] = "-c";
    char arg2[] = "echo ready; read x";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, "/bin/sh", &actions, nullptr, argv, environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    ::close(hold[0]);
    char said[6] = {};
    ASSERT_EQ(::read(ready[0], said, sizeof said), 6);
    ::close(ready[0]);
    const std::string running =
        Written(SIGTERM, [&](CSignalLogWriter& w) { w.WriteSenderCommandLine(child); });
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(hold[1]);
    const std::string ended = Written(SIGTERM, [&](CSignalLogWriter& w) { w.WriteSenderCommandLine(child); });
    const std::string kernel = Written(SIGTERM, [&](CSignalLogWriter& w) { w.WriteSenderCommandLine(0); });

    EXPECT_EQ(crash_line_body(running),
              "SIGTERM. Commandline of the process, that sent the signal: sh -c echo ready; read x \n");
    EXPECT_EQ(crash_line_body(ended),
              "SIGTERM. cmdline of the process, that sent the signal doesn't exist\n");
    EXPECT_EQ(crash_line_body(kernel),
              "SIGTERM. cmdline of the process, that sent the signal doesn't exist\n");
}

TEST_F(SignalLogWriterTest, WithoutALogFileEverythingGoesToStandardErrorUnprefixed) {
    const fs::path link = dir_ / "link.log";
    fs::create_symlink(log_, link);
    struct Case {
        const char* path;
        bool follow;
        std::string expected;
    } cases[] = {
        {nullptr, true, "Couldn't open log file: \nSignal received.\n"},
        {link.c_str(), false, "Couldn't open log file: " + link.string() + "\nSignal received.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        test_support::stdout_capture_t err(2);
        errno = EDOM;
        CSignalLogWriter writer;
        writer.Open(c.path, c.follow, SIGSEGV);
        EXPECT_EQ(writer.GetFd(), -1);
        writer.WriteText("Signal received.", posixsignalsafelib::kSignalLogError, true, true);
        writer.Close();
        EXPECT_EQ(errno, EDOM);
        EXPECT_EQ(err.text(), c.expected);
    }
    EXPECT_FALSE(fs::exists(log_));
}

TEST(SignalSafeSettings, PathIsCutTo4095Characters) {
    posixsignalsafelib::SSignalSafeSettings& settings = posixsignalsafelib::GetSettings();
    posixsignalsafelib::SetLogFilePath(settings, std::string(5000, 'x'));
    EXPECT_EQ(std::string(posixsignalsafelib::GetLogFilePath(settings)), std::string(4095, 'x'));
    posixsignalsafelib::SetLogFilePath(settings, "/tmp/a.log");
    EXPECT_STREQ(posixsignalsafelib::GetLogFilePath(settings), "/tmp/a.log");
    EXPECT_EQ(&posix::GetSignalLogSettings(), &settings);
}

// The child of the death test below: a real fault on a page that may not be read. Under
// AddressSanitizer the child runs with handle_segv=0, so that the crash handler and not
// the sanitizer's own SIGSEGV handler sees the fault.
void fault_with_crash_handler(const std::string& log) {
    posixsignalsafelib::SetLogFilePath(posixsignalsafelib::GetSettings(), log);
    posixsignalsafelib::InstallCrashHandlers();
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        std::_Exit(3);
    }
    (void)*static_cast<volatile char*>(page);
    std::_Exit(4);
}

TEST(CrashHandler, SegmentationFaultLogsRegistersAndBacktraceThenDiesBySigsegv) {
    // The death test re-executes this test binary; the child finds the folder in the variable.
    const char* const kDirVariable = "KAVOR_CRASH_TEST_DIR";
    if (std::getenv(kDirVariable) == nullptr) {
        const fs::path dir = fs::temp_directory_path() / fs::unique_path("kavor-crash-%%%%%%%%");
        fs::create_directories(dir);
        ::setenv(kDirVariable, dir.c_str(), 1);
    }
    const fs::path dir = std::getenv(kDirVariable);
    const std::string log = (dir / "crash.log").string();
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string saved_asan = asan == nullptr ? "" : asan;
    ::setenv("ASAN_OPTIONS", (saved_asan.empty() ? "handle_segv=0" : saved_asan + ":handle_segv=0").c_str(),
             1);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fault_with_crash_handler(log), ::testing::KilledBySignal(SIGSEGV), "");

    if (asan == nullptr) {
        ::unsetenv("ASAN_OPTIONS");
    } else {
        ::setenv("ASAN_OPTIONS", saved_asan.c_str(), 1);
    }
    ::unsetenv(kDirVariable);
    const std::vector<std::string> lines = lines_of(read_file(log));
    fs::remove_all(dir);

    ASSERT_GE(lines.size(), 4u + 23u + 3u);
    const std::regex prefix(
        R"(\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3} UTC\] <\d+> sig  \| ERR\|SIGSEGV\. .*)");
    for (const std::string& line : lines) {
        if (line.find(" sig  | ") != std::string::npos) {
            EXPECT_TRUE(std::regex_match(line, prefix)) << line;
        }
    }
    std::smatch fault;
    const std::string first = crash_line_body(lines[0]);
    ASSERT_TRUE(std::regex_match(
        first, fault, std::regex(R"(ERR\|SIGSEGV\.  Segmentation fault at 0x([0-9a-f]{16}) 0x[0-9a-f]{16})")))
        << first;
    const std::string address = fault[1];
    EXPECT_EQ(crash_line_body(lines[1]), "ERR|SIGSEGV.  info.si_errno = 0");
    EXPECT_EQ(crash_line_body(lines[2]), "ERR|SIGSEGV.  info.si_code  = " + std::to_string(SEGV_ACCERR));
    EXPECT_EQ(crash_line_body(lines[3]), "ERR|SIGSEGV.  info.si_addr  = 0x" + address);
    for (int i = 0; i < 23; ++i) {
        SCOPED_TRACE(i);
        const std::string reg = crash_line_body(lines[4 + i]);
        EXPECT_TRUE(std::regex_match(
            reg, std::regex("ERR\\|SIGSEGV\\.  reg\\[" + std::to_string(i) + "\\]  = 0x-?[0-9a-f]+")))
            << reg;
    }
    // The last saved register, CR2, holds the faulting address.
    EXPECT_EQ(crash_line_body(lines[4 + 22]),
              "ERR|SIGSEGV.  reg[22]  = 0x" + address.substr(address.find_first_not_of('0')));
    EXPECT_EQ(crash_line_body(lines[27]), "ERR|SIGSEGV.  Backtrace:");
    EXPECT_EQ(crash_line_body(lines.back()), "ERR|SIGSEGV.  End of stack trace.");
    EXPECT_GE(lines.size() - 29, 1u) << "no frame between the backtrace lines";
}

}  // namespace
