// Signal handling runs in forked children, set up as the service process sets itself up, so
// the dispositions of the test process itself stay untouched. A child streams its log
// through a pipe; the test waits for the lines it needs before it sends the next signal.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_file.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/process_info.h"
#include "CommonLib/threads/signal_setup.h"
#include "CommonLib/threads/stop_evt.h"
#include "CommonLib/threads/tests/counting_port.h"
#include "CommonLib/threads/wait_any_event.h"
#include "tests/support/crash_log_text.h"
#include "tests/support/file_text.h"
#include "tests/support/file_wait.h"
#include "tests/support/log_capture.h"
#include "tests/support/markdown_table.h"

// What exit calls to run the destructors of static objects and the atexit functions.
extern "C" void __cxa_finalize(void* dso_handle);

namespace {

namespace fs = boost::filesystem;

// The longest the test waits for a child's next line or its end before it gives up.
constexpr int kPatienceMs = 30000;

using test_support::crash_line_bodies;
using test_support::read_file;

// The command line of this process as the crash log shows it: arguments each followed by a blank.
std::string own_command_line() {
    std::string text;
    for (const std::string& argument : posix::proc::get_process_cmdline("/proc/self")) {
        text += argument + " ";
    }
    return text;
}

// The two records a signal handler writes first: the signal record and the sender's command line.
std::vector<std::string> signal_records(const char* name, int signal, pid_t sender) {
    return {std::string(name) + ". Received signal [" + std::to_string(signal) + "] from uid [" +
                std::to_string(::getuid()) + "], PID [" + std::to_string(sender) + "], code [0]",
            std::string(name) + ". Commandline of the process, that sent the signal: " + own_command_line()};
}

// Whether `text` holds the `expected` lines in this order (other lines may come between).
bool in_order(const std::string& text, const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const std::string& line : expected) {
        at = text.find(line, at);
        if (at == std::string::npos) {
            return false;
        }
        at += line.size();
    }
    return true;
}

// A log receiver that writes every record to a descriptor.
class fd_log_file_t : public logging::receiver::log_file_t {
public:
    explicit fd_log_file_t(int fd) : fd_(fd) {}
    void write(const std::string& record) override {
        const char* data = record.data();
        size_t size = record.size();
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
    }
    const std::string& path() const override { return path_; }
    const std::string& line_end() const override { return line_end_; }
    uint64_t size() const override { return 0; }
    void compress_to(const boost::shared_ptr<util::zip_writer_t>&, const std::function<void()>&) override {}

private:
    int fd_;
    const std::string path_;
    const std::string line_end_ = "\n";
};

using test_support::counting_port_t;

// What a child's body works with: a port subscribed to the application stop event, the sink
// that tells it was stopped, and a wait for the test's go-ahead.
struct child_context_t {
    boost::shared_ptr<counting_port_t> port;
    boost::shared_ptr<synch::CWaitAnyEvent> stopped;
    int release_fd;

    bool wait_release() const {
        char byte = 0;
        return ::read(release_fd, &byte, 1) == 1;
    }
};

// A forked child that sets up signal handling with (true, true, false), logs "Child is
// ready.", runs `body`, stops the signal handling and exits with the body's result.
class signal_child_t {
public:
    explicit signal_child_t(const std::function<int(child_context_t&)>& body)
        : dir_(fs::temp_directory_path() / fs::unique_path("kavor-signals-%%%%%%%%")) {
        fs::create_directories(dir_);
        int log_pipe[2];
        int release_pipe[2];
        if (::pipe2(log_pipe, O_CLOEXEC) != 0 || ::pipe2(release_pipe, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid_ = ::fork();
        if (pid_ < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pid_ == 0) {
            ::close(log_pipe[0]);
            ::close(release_pipe[1]);
            ::_exit(run_child(body, log_pipe[1], release_pipe[0]));
        }
        ::close(log_pipe[1]);
        ::close(release_pipe[0]);
        log_fd_ = log_pipe[0];
        release_fd_ = release_pipe[1];
    }

    ~signal_child_t() {
        if (pid_ > 0 && !collected_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(log_fd_);
        ::close(release_fd_);
        fs::remove_all(dir_);
    }

    pid_t pid() const { return pid_; }
    void send(int signal) { ASSERT_EQ(::kill(pid_, signal), 0); }
    void release() { ASSERT_EQ(::write(release_fd_, "g", 1), 1); }

    // Reads the child's log until a line holds `text`; false when the log ends first or
    // nothing comes for kPatienceMs.
    bool wait_for_log(const std::string& text) {
        while (log_.find(text, scanned_) == std::string::npos) {
            if (!read_more()) {
                return false;
            }
        }
        scanned_ = log_.find(text, scanned_) + text.size();
        return true;
    }

    // Reads the log to its end and collects the child; its wait status.
    int wait_exit() {
        while (read_more()) {
        }
        int status = 0;
        if (!eof_) {
            ::kill(pid_, SIGKILL);
        }
        ::waitpid(pid_, &status, 0);
        collected_ = true;
        return status;
    }

    // The log lines without time stamps and thread ids.
    std::string log() const { return test_support::line_bodies(log_); }
    std::string crash_log() const { return read_file(crash_log_path()); }
    std::string crash_log_path() const { return (dir_ / "crash.log").string(); }
    std::string standard_output() const { return read_file((dir_ / "stdout.txt").string()); }

private:
    int run_child(const std::function<int(child_context_t&)>& body, int log_fd, int release_fd) {
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        const int out = ::open((dir_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        logging::log_t::instance()->set_receiver(boost::make_shared<fd_log_file_t>(log_fd));
        posix::SetSignalLogPath((dir_ / "crash.log").string());
        try {
            posix::SetupSignalHandlers(true, true, false);
            child_context_t context{boost::make_shared<counting_port_t>(),
                                    boost::make_shared<synch::CWaitAnyEvent>(), release_fd};
            context.port->attach_error_sink(context.stopped);
            synch::GetAppStopEvt().Subscribe(context.port);
            logging::general_section().message("Child is ready.");
            const int result = body(context);
            if (context.port->has_error()) {
                logging::general_section().message("Stopped with: %1", context.port->get_error_message());
            }
            posix::StopSignalHandling();
            logging::general_section().message("Child ends.");
            return result;
        } catch (const std::exception& e) {
            logging::general_section().error(e.what());
            return 100;
        }
    }

    bool read_more() {
        if (eof_) {
            return false;
        }
        pollfd entry{log_fd_, POLLIN, 0};
        if (::poll(&entry, 1, kPatienceMs) != 1) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(log_fd_, buffer, sizeof buffer);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        log_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    fs::path dir_;
    pid_t pid_ = -1;
    int log_fd_ = -1;
    int release_fd_ = -1;
    bool collected_ = false;
    bool eof_ = false;
    std::string log_;
    size_t scanned_ = 0;
};

int wait_for_stop(child_context_t& child) {
    return child.stopped->Wait(kPatienceMs) ? 0 : 2;
}

const char* const kProcessing = "sig      | Processing CtrlC signal.\n";
const char* const kExiting = "sig      | CtrlC thread received stop signal. Exiting.\n";
const char* const kStopped = "sig      | Ctrl-C thread stopped.\n";
const char* const kIgnored =
    "sig      | CtrlC thread received stop signal that it did not request. Ignored.\n";

TEST(SignalHandling, TerminationRequestsStopTheApplicationThroughTheCtrlCThread) {
    struct Case {
        int signal;
        const char* name;
        std::string standard_output;
    } cases[] = {
        {SIGTERM, "SIGTERM", ""},
        {SIGINT, "SIGINT", "POSIX: Received CTRL-C signal.\n"},
        {SIGHUP, "SIGHUP", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signal_child_t child(wait_for_stop);
        ASSERT_TRUE(child.wait_for_log("Child is ready.")) << child.log();
        child.send(c.signal);
        const int status = child.wait_exit();

        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << child.log();
        const std::string log = child.log();
        EXPECT_TRUE(in_order(
            log, {"sig      | Waiting for Ctrl-C processing thread...\n",
                  "sig      | Ctrl-C thread has been started. ID: [" + std::to_string(child.pid()) + "]\n",
                  "         | Child is ready.\n", kProcessing,
                  "         | Stopped with: Application is shutting down.\n", kExiting, kStopped,
                  "         | Child ends.\n"}))
            << log;
        EXPECT_EQ(crash_line_bodies(child.crash_log()), signal_records(c.name, c.signal, ::getpid()));
        EXPECT_EQ(child.standard_output(), c.standard_output);
    }
}

TEST(SignalHandling, OutsideStopSignalDoesNotDisarmTheCtrlCThread) {
    signal_child_t child(wait_for_stop);
    ASSERT_TRUE(child.wait_for_log("Child is ready.")) << child.log();
    child.send(SIGUSR1);
    ASSERT_TRUE(child.wait_for_log(kIgnored)) << child.log();
    child.send(SIGUSR1);
    ASSERT_TRUE(child.wait_for_log(kIgnored)) << child.log();
    child.send(SIGTERM);
    const int status = child.wait_exit();

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << child.log();
    const std::string log = child.log();
    EXPECT_TRUE(in_order(log, {kIgnored, kIgnored, kProcessing, kExiting, kStopped})) << log;
    EXPECT_EQ(log.find(kExiting), log.rfind(kExiting)) << log;
    // SIGUSR1 writes no record; only the SIGTERM does.
    EXPECT_EQ(crash_line_bodies(child.crash_log()), signal_records("SIGTERM", 15, ::getpid()))
        << child.crash_log();
}

TEST(SignalHandling, RepeatedCtrlCRunsTheActionOnceAndKeepsTheThreadWaiting) {
    signal_child_t child([](child_context_t& c) {
        if (wait_for_stop(c) != 0 || !c.wait_release()) {
            return 2;
        }
        return c.port->stored.load() == 1 ? 0 : 3;
    });
    ASSERT_TRUE(child.wait_for_log("Child is ready.")) << child.log();
    child.send(SIGTERM);
    ASSERT_TRUE(child.wait_for_log(kProcessing)) << child.log();
    child.send(SIGINT);
    ASSERT_TRUE(child.wait_for_log("sig      | CtrlC signal has already been processed.\n")) << child.log();
    child.release();
    const int status = child.wait_exit();

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << child.log();
    EXPECT_TRUE(in_order(child.log(), {kExiting, kStopped})) << child.log();
}

TEST(SignalHandling, BrokenPipeIsLoggedAndTheWriteFailsWithEpipe) {
    signal_child_t child([](child_context_t&) {
        int fds[2];
        if (::pipe(fds) != 0) {
            return 2;
        }
        ::close(fds[0]);
        errno = 0;
        const ssize_t written = ::write(fds[1], "x", 1);
        return written == -1 && errno == EPIPE ? 0 : 3;
    });
    const int status = child.wait_exit();

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << child.log();
    // The kernel names the writer itself as the sender.
    EXPECT_EQ(crash_line_bodies(child.crash_log()), signal_records("SIGPIPE", 13, child.pid()));
}

TEST(SignalHandling, TerminationRequestDuringStaticDestructionStillFindsTheSyncPoint) {
    // The handlers stay installed to the very end of the process. A stop request that comes
    // while exit runs the static destructors (a supervisor that repeats its SIGTERM) must not
    // reach freed memory: running them here, as exit does, and then signalling shows it.
    signal_child_t child([](child_context_t&) {
        posix::StopSignalHandling();
        __cxa_finalize(nullptr);
        ::kill(::getpid(), SIGTERM);  // delivered before kill returns: no other thread is left
        ::_exit(0);
        return 2;
    });
    const int status = child.wait_exit();

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(crash_line_bodies(child.crash_log()), signal_records("SIGTERM", 15, child.pid()));
}

TEST(SignalHandling, FatalSignalsAreLoggedBeforeTheProcessEnds) {
    struct Case {
        int signal;
        const char* name;
        bool exits_with_1;
        bool with_backtrace;
    } cases[] = {
        {SIGXFSZ, "SIGXFSZ", true, false}, {SIGQUIT, "SIGQUIT", false, false},
        {SIGFPE, "SIGFPE", false, false},  {SIGXCPU, "SIGXCPU", false, false},
        {SIGABRT, "SIGABRT", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signal_child_t child(wait_for_stop);
        ASSERT_TRUE(child.wait_for_log("Child is ready.")) << child.log();
        child.send(c.signal);
        const int status = child.wait_exit();

        if (c.exits_with_1) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 1);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }
        const std::vector<std::string> crash = crash_line_bodies(child.crash_log());
        ASSERT_GE(crash.size(), 2u) << child.crash_log();
        EXPECT_EQ(std::vector<std::string>(crash.begin(), crash.begin() + 2),
                  signal_records(c.name, c.signal, ::getpid()));
        EXPECT_EQ(crash.size() > 2 && crash[2] == "ERR|" + std::string(c.name) + ".  Backtrace:",
                  c.with_backtrace)
            << child.crash_log();
        EXPECT_EQ(child.log().find(kProcessing), std::string::npos) << child.log();
    }
}

// docs/operations.md's table of signals ("## Signals"): a row per signal the set-up gives a handler
// of its own, none for another, and each row's outcome is what a child set up so does with that
// signal from outside.
std::map<std::string, int> signal_numbers() {
    std::map<std::string, int> numbers;
    for (int signal = 1; signal < 32; ++signal) {
        if (const char* abbreviation = ::sigabbrev_np(signal)) {
            numbers.emplace(std::string("SIG") + abbreviation, signal);
        }
    }
    return numbers;
}

// Signal name -> the "what it does" cell of its row.
std::map<std::string, std::string> operations_signal_rows() {
    std::map<std::string, std::string> rows;
    for (const std::vector<std::string>& cells : test_support::markdown_table_rows(
             test_support::read_file(std::string(KAVOR_SOURCE_ROOT) + "/docs/operations.md"), "## Signals")) {
        EXPECT_EQ(cells.size(), 2u);
        if (cells.size() != 2) {
            continue;
        }
        std::istringstream names(cells[0]);
        std::string name;
        while (std::getline(names, name, ',')) {
            name.erase(0, name.find_first_not_of(' '));
            EXPECT_TRUE(rows.emplace(name, cells[1]).second) << "a second row for " << name;
        }
    }
    return rows;
}

// The signals whose disposition the set-up changes, in a child: those the runtime handles already
// (the sanitizers' SIGBUS) and the set-up leaves alone are not its own.
std::set<std::string> handled_signals() {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        struct sigaction before[32] = {};
        for (int signal = 1; signal < 32; ++signal) {
            ::sigaction(signal, nullptr, &before[signal]);
        }
        posix::SetupSignalHandlers(true, true, false);
        std::string names;
        for (int signal = 1; signal < 32; ++signal) {
            struct sigaction after {};
            if (::sigaction(signal, nullptr, &after) == 0 &&
                after.sa_sigaction != before[signal].sa_sigaction && ::sigabbrev_np(signal) != nullptr) {
                names += std::string("SIG") + ::sigabbrev_np(signal) + " ";
            }
        }
        const bool written =
            ::write(pipe_fds[1], names.data(), names.size()) == static_cast<ssize_t>(names.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::set<std::string> names;
    std::istringstream in(text);
    for (std::string name; in >> name;) {
        names.insert(name);
    }
    return names;
}

TEST(SignalHandling, TheOperationsTableIsWhatEachSignalDoes) {
    const std::map<std::string, std::string> rows = operations_signal_rows();
    ASSERT_FALSE(rows.empty()) << "docs/operations.md has no table under \"## Signals\"";
    const std::set<std::string> handled = handled_signals();
    for (const std::string& name : handled) {
        EXPECT_EQ(rows.count(name), 1u)
            << "the set-up handles " << name << ", and the table has no row for it";
    }
    const std::map<std::string, int> numbers = signal_numbers();
    for (const auto& [name, what] : rows) {
        SCOPED_TRACE(name + ": " + what);
        EXPECT_EQ(handled.count(name), 1u)
            << "the table names " << name << ", which the set-up leaves as it was";
        const auto number = numbers.find(name);
        ASSERT_NE(number, numbers.end()) << "not a signal's name";
        const int signal = number->second;
        signal_child_t child(wait_for_stop);
        ASSERT_TRUE(child.wait_for_log("Child is ready.")) << child.log();
        child.send(signal);
        if (what.rfind("ignored", 0) == 0) {
            // Ignored: once it was taken, and the process still runs, a stop request stops it.
            if (what.rfind("ignored, unrecorded", 0) == 0) {
                ASSERT_TRUE(child.wait_for_log(kIgnored)) << child.log();
            } else {
                ASSERT_TRUE(
                    test_support::wait_for_file_text(child.crash_log_path(), name + ". Received signal"))
                    << child.crash_log();
            }
            child.send(SIGTERM);
        }
        const int status = child.wait_exit();
        const std::string prints = "prints \"";
        if (what.rfind("stops the process", 0) == 0 || what.rfind("ignored", 0) == 0) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 0) << child.log();
            EXPECT_NE(child.log().find("Stopped with: Application is shutting down."), std::string::npos)
                << child.log();
            const size_t at = what.find(prints);
            EXPECT_EQ(child.standard_output(),
                      at == std::string::npos
                          ? ""
                          : what.substr(at + prints.size(),
                                        what.find('"', at + prints.size()) - at - prints.size()) +
                                "\n");
        } else if (what.rfind("ends the process with exit code ", 0) == 0) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(std::to_string(WEXITSTATUS(status)),
                      what.substr(32, what.find_first_not_of("0123456789", 32) - 32));
        } else if (what.rfind("ends the process by the signal", 0) == 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), signal);
        } else if (what.rfind("ends the process by SIG", 0) == 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            const std::string by = what.substr(20, what.find_first_of(" ,", 20) - 20);
            ASSERT_EQ(numbers.count(by), 1u) << by;
            EXPECT_EQ(WTERMSIG(status), numbers.at(by));
        } else {
            ADD_FAILURE()
                << "the row says nothing the test knows: \"stops the process\", \"ignored\", \"ends the "
                   "process with exit code N\", \"by the signal\" or \"by SIG...\"";
        }
        if (what.find("unrecorded") == std::string::npos) {
            EXPECT_NE(child.crash_log().find(name + ". "), std::string::npos) << child.crash_log();
        }
    }
}

}  // namespace
