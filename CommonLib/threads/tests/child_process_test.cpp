#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/time_is_out_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/streams/line_io.h"
#include "CommonLib/threads/child_process.h"
#include "CommonLib/threads/detail/child_exec.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/pipe.h"
#include "CommonLib/threads/pipe_interrupt.h"
#include "CommonLib/threads/pipe_io_dev.h"
#include "tests/support/log_capture.h"
#include "tests/support/process_end.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using posix::CChildProcess;
using params_t = CChildProcess::SStartParams;

params_t with_stdio(std::vector<std::string> arguments) {
    return params_t(logging::general_section(), std::move(arguments), true);
}

// Runs a shell script as the child, its standard streams on the pipes.
boost::shared_ptr<CChildProcess> start_shell(const std::string& script, params_t params = with_stdio({})) {
    params.Arguments.insert(params.Arguments.begin(), {"-c", script, "sh"});
    return boost::make_shared<CChildProcess>("/bin/sh", params);
}

// Everything the device gives until its end.
std::string read_all(io::io_dev_t& dev) {
    std::string text;
    char buffer[256];
    for (;;) {
        const uint64_t n = dev.read(buffer, sizeof buffer);
        if (n == 0) {
            return text;
        }
        text.append(buffer, n);
    }
}

std::string first_line_of(io::io_dev_t& dev) {
    std::string line;
    io::read_line(dev, line);
    return line;
}

using test_support::what_of;

// The signal numbers set in a "SigIgn:" / "SigBlk:" line of /proc/<pid>/status text.
bool mask_has(const std::string& status, const std::string& field, int signal) {
    std::istringstream lines(status);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, field.size(), field) == 0) {
            const unsigned long long mask = std::stoull(line.substr(field.size()), nullptr, 16);
            return (mask >> (signal - 1)) & 1ULL;
        }
    }
    ADD_FAILURE() << "no " << field << " in " << status;
    return false;
}

}  // namespace

TEST(CChildProcess, TalksLineByLineOverTheStandardStreams) {
    auto child = boost::make_shared<CChildProcess>("/bin/cat", with_stdio({}));
    EXPECT_GT(child->GetPid(), 0);
    ASSERT_TRUE(io::write_block(*child->GetIoDev(), "ping\r\nsecond\n", 13));
    EXPECT_EQ(first_line_of(*child->GetIoDev()), "ping");
    EXPECT_EQ(first_line_of(*child->GetIoDev()), "second");
    boost::dynamic_pointer_cast<io::TPipeIoDev<boost::shared_ptr<posix::CPipe>>>(child->GetIoDev())
        ->get_write_pipe()
        ->Close();  // cat sees the end of its input
    EXPECT_EQ(child->WaitForExit(), 0);
    EXPECT_EQ(child->GetPid(), -1);
    EXPECT_EQ(child->Wait(0, 100), 0);  // the stored code
    std::string line;
    EXPECT_FALSE(io::read_line(*child->GetIoDev(), line));  // devices stay usable, reads give 0
}

TEST(CChildProcess, MissingProgramReportsThroughItsStandardError) {
    auto child = boost::make_shared<CChildProcess>("/no/such", with_stdio({}));
    EXPECT_EQ(read_all(*child->GetStderrDev()),
              "Failed to execute [/no/such] in child process (errno: 2): No such file or directory.");
    EXPECT_EQ(read_all(*child->GetIoDev()), "");
    EXPECT_EQ(child->WaitForExit(), 2);
}

TEST(CChildProcess, StartIsLoggedWithPasswordsMasked) {
    struct Case {
        bool as_command_line;
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {false,
         {"a", "--password", "secret"},
         "Creating child process: /bin/x with arguments: a, --password, ***"},
        {false,
         {"--password", "--password", "s"},
         "Creating child process: /bin/x with arguments: --password, ***, ***"},
        {true,
         {"a b", "it's", "--password", "p w", "plain-1.0"},
         "Creating child process: /bin/x 'a b' 'it'\"'\"'s' --password '***' plain-1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        test_support::log_capture_t capture;
        {
            params_t params = with_stdio(c.arguments);
            params.SetLogAsCommandLine(c.as_command_line).SetPipeOption("--service-process");
            CChildProcess child("/bin/x", params);
            child.WaitForExit();
        }
        const std::string log = capture.bodies();
        EXPECT_NE(log.find(c.line + "\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    }
    test_support::log_capture_t capture;
    {
        params_t params = with_stdio({});
        params.SetLogCommandLine(false);
        CChildProcess child("/bin/true", params);
        child.WaitForExit();
    }
    EXPECT_EQ(capture.bodies().find("Creating child process"), std::string::npos);
}

TEST(CChildProcess, WaitTimesOutWhileTheChildRuns) {
    auto child = boost::make_shared<CChildProcess>("/bin/cat", with_stdio({}));
    for (const int timeout : {0, 250}) {
        SCOPED_TRACE(timeout);
        try {
            child->Wait(timeout, 100);
            FAIL() << "a running child was collected";
        } catch (const exc::CTimeIsOutExc& e) {
            EXPECT_EQ(std::string(e.what()), "Child process wait timeout.");
        }
    }
    EXPECT_GT(child->GetPid(), 0);
}

TEST(CChildProcess, DestroyingARunningChildTerminatesIt) {
    test_support::log_capture_t capture;
    pid_t pid = -1;
    {
        auto child = boost::make_shared<CChildProcess>("/bin/cat", with_stdio({}));
        pid = child->GetPid();
    }
    EXPECT_NE(capture.bodies().find("ERR |Child process has been terminated by signal [15]."),
              std::string::npos)
        << capture.bodies();
    EXPECT_EQ(::kill(pid, 0), -1);  // collected, not a zombie
    EXPECT_EQ(errno, ESRCH);
}

TEST(CChildProcess, DestroyingAChildThatIgnoresSigtermKillsItAfterTheWait) {
    test_support::log_capture_t capture;
    pid_t pid = -1;
    {
        // The ignored disposition survives the exec, so sleep itself ignores SIGTERM.
        auto child = start_shell("trap '' TERM; echo ready; exec sleep 1000",
                                 with_stdio({}).set_terminate_wait_ms(200));
        pid = child->GetPid();
        ASSERT_EQ(first_line_of(*child->GetIoDev()), "ready");
    }
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("WARN|Child process " + std::to_string(pid) +
                       " has not ended within 200 ms of SIGTERM: killing it."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ERR |Child process has been terminated by signal [9]."), std::string::npos) << log;
    EXPECT_EQ(::kill(pid, 0), -1);  // collected, not a zombie
    EXPECT_EQ(errno, ESRCH);
}

TEST(CChildProcess, DestroyingAStoppedChildLetsItActOnSigterm) {
    test_support::log_capture_t capture;
    pid_t pid = -1;
    {
        auto child = boost::make_shared<CChildProcess>("/bin/cat", with_stdio({}));
        pid = child->GetPid();
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        siginfo_t info{};
        // Until it has stopped; the stop is left for no one to collect.
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOWAIT), 0);
    }
    const std::string log = capture.bodies();
    EXPECT_NE(log.find("ERR |Child process has been terminated by signal [15]."), std::string::npos) << log;
    EXPECT_EQ(log.find("killing it"), std::string::npos) << log;
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(CChildProcess, ChildKilledBySignalIsAnErrorAndIsForgotten) {
    auto child = boost::make_shared<CChildProcess>("/bin/cat", with_stdio({}));
    ASSERT_EQ(::kill(child->GetPid(), SIGKILL), 0);
    EXPECT_EQ(what_of([&] { child->WaitForExit(); }), "Child process has been terminated by signal [9].");
    // The pid may already name another process: nothing is left to signal or wait for.
    EXPECT_EQ(child->GetPid(), -1);
}

TEST(CChildProcess, FailedWaitIsAnErrorAndKeepsThePid) {
    auto child = boost::make_shared<CChildProcess>("/bin/true", with_stdio({}));
    const pid_t pid = child->GetPid();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);  // collected behind the object's back
    for (const bool blocking : {false, true}) {
        SCOPED_TRACE(blocking);
        try {
            blocking ? child->WaitForExit() : child->Wait(1000, 10);
            FAIL() << "a failed waitpid counted as an exit";
        } catch (const posix::errno_exc_t& e) {
            EXPECT_EQ(e.get_error_code(), ECHILD);
            EXPECT_EQ(e.lines().back().text, "waitpid(" + std::to_string(pid) + ")  failed.");
        }
        EXPECT_EQ(child->GetPid(), pid);
    }
}

TEST(CChildProcess, WaitStatusCollectsOnceAndForgetsTheChild) {
    // The grandchild keeps the child's standard error open: collecting must still release reads.
    auto child = start_shell("sleep 30 </dev/null >/dev/null & echo $! >&2; read x; exit 3");
    const pid_t pid = child->GetPid();
    const std::string grandchild = first_line_of(*child->GetStderrDev());
    int status = -1;
    EXPECT_EQ(child->WaitStatus(WNOHANG, status), 0);  // still reading its input
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(io::write_block(*child->GetIoDev(), "go\n", 3));
    ASSERT_EQ(child->WaitStatus(0, status), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(child->GetPid(), -1);
    EXPECT_EQ(child->Wait(0, 100), 3);
    errno = 0;
    EXPECT_EQ(child->WaitStatus(WNOHANG, status), -1);
    EXPECT_EQ(errno, ECHILD);
    std::string line;
    EXPECT_FALSE(io::read_line(*child->GetStderrDev(), line));  // released, not blocked
    ::kill(std::stoi(grandchild), SIGKILL);
}

TEST(CChildProcess, WaitForExitRefusesWhenSigchldIsIgnored) {
    auto child = boost::make_shared<CChildProcess>("/bin/cat", with_stdio({}));
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
    const std::string text = what_of([&] { child->WaitForExit(); });
    ::sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_EQ(text, "Cannot wait for child process(" + std::to_string(child->GetPid()) +
                        ") to be completed since SIGCHLD handler is configured to ignore the signal.");
}

TEST(CChildProcess, PipeOptionNamesTwoDescriptorsOnTheCommandLine) {
    // Without AttachStdio the child keeps its parent's standard streams and talks through the
    // two descriptors named in its last argument. They are reached through /proc: the shell's
    // own "<&N" takes one digit only, and a process that has opened more descriptors before
    // (the stop events' pipes, other tests) hands over numbers above 9.
    params_t params(logging::general_section(), {}, false);
    params.SetPipeOption("--service-process");
    auto child = start_shell(
        "[ \"$1\" = --service-process ] || exit 5; r=${2%:*}; w=${2#*:}; "
        "read line </proc/self/fd/$r; echo got:$line >/proc/self/fd/$w",
        params);
    ASSERT_TRUE(io::write_block(*child->GetIoDev(), "hello\n", 6));
    EXPECT_EQ(first_line_of(*child->GetIoDev()), "got:hello");
    EXPECT_EQ(child->WaitForExit(), 0);
}

TEST(CChildProcess, OutputReadersCollectUntilTheEndOrANul) {
    auto child = start_shell("printf 'x\\0y'; printf 'e1\\r\\ne2' >&2");
    auto out = boost::make_shared<std::string>("unchanged");
    auto err = boost::make_shared<std::string>();
    child->StartOutputReading(out, err);
    EXPECT_EQ(what_of([&] { child->StartStdoutReading(out); }),
              "Child process standard output reading has already been started.");
    EXPECT_EQ(what_of([&] { child->StartStderrReading(err); }),
              "Child process standard error output reading has already been started.");
    EXPECT_EQ(child->WaitForExit(), 0);  // joins the readers
    EXPECT_EQ(*out, "x");
    EXPECT_EQ(*err, "e1\ne2");
    EXPECT_EQ(what_of([&] { child->StartStdoutReading(out); }), "Child process has already been stopped.");
}

TEST(CChildProcess, CollectingTheChildReleasesReadersOfPipesHeldElsewhere) {
    // The grandchild keeps the output pipe open after the child has gone; the wait must still
    // end the reader.
    auto child = start_shell("sleep 30 & echo $!");
    auto out = boost::make_shared<std::string>();
    child->StartStdoutReading(out);
    EXPECT_EQ(child->WaitForExit(), 0);
    ASSERT_FALSE(out->empty());
    EXPECT_EQ(::kill(std::stoi(*out), SIGKILL), 0);
}

TEST(CChildProcess, EnvironmentAndUmaskArePreparedForTheChild) {
    params_t params = with_stdio({});
    params.SetEnvironment({{"KAVOR_A", "1"}, {"HOME", "/tmp/h"}, {"bad=name", "x"}}).SetUmask(mode_t(077));
    auto child = start_shell("echo \"$KAVOR_A|$HOME|$(umask)|${PATH:+path}\"", params);
    EXPECT_EQ(first_line_of(*child->GetIoDev()), "1|/tmp/h|0077|path");
    EXPECT_EQ(child->WaitForExit(), 0);
}

TEST(CChildProcess, ProgramIsSearchedInTheChildsPath) {
    const test_support::temp_folder_t folder("kavor-bin");
    const boost::filesystem::path dir = folder.path();
    const std::string script = (dir / "kavor-hello").string();
    {
        std::ofstream out(script);
        out << "echo hello from $0 \"$1\"\n";  // no "#!": run by the shell, as execvp does
    }
    ::chmod(script.c_str(), 0755);

    params_t params = with_stdio({"arg"});
    params.SetEnvironment({{"PATH", "/nonexistent:" + dir.string()}});
    auto child = boost::make_shared<CChildProcess>("kavor-hello", params);
    EXPECT_EQ(first_line_of(*child->GetIoDev()), "hello from " + script + " arg");
    EXPECT_EQ(child->WaitForExit(), 0);

    auto missing = boost::make_shared<CChildProcess>("kavor-not-there", with_stdio({}));
    EXPECT_EQ(read_all(*missing->GetStderrDev()),
              "Failed to execute [kavor-not-there] in child process (errno: 2): No such file or directory.");
    EXPECT_EQ(missing->WaitForExit(), 2);
}

TEST(CChildProcess, SignalDispositionsAreResetOnRequest) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGINT, &ignore, &previous), 0);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    sigset_t old_mask;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);

    std::string status[2];
    for (const bool reset : {true, false}) {
        params_t params = with_stdio({"/proc/self/status"});
        params.SetResetSignalHandlers(reset);
        CChildProcess child("/bin/cat", params);
        status[reset ? 0 : 1] = read_all(*child.GetIoDev());
        EXPECT_EQ(child.WaitForExit(), 0);
    }
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGINT, &previous, nullptr);

    EXPECT_FALSE(mask_has(status[0], "SigIgn:", SIGINT));
    EXPECT_FALSE(mask_has(status[0], "SigBlk:", SIGUSR2));
    EXPECT_TRUE(mask_has(status[1], "SigIgn:", SIGINT));
    EXPECT_TRUE(mask_has(status[1], "SigBlk:", SIGUSR2));
}

TEST(CChildProcess, NewProcessGroupLetsTheWholeTreeBeSignalledAtOnce) {
    auto plain = start_shell("exit 0");
    EXPECT_EQ(::getpgid(plain->GetPid()), ::getpgid(0));
    EXPECT_EQ(plain->WaitForExit(), 0);

    params_t params = with_stdio({});
    params.SetNewProcessGroup(true);
    auto child = start_shell("sleep 100 & echo $!; wait", params);
    const pid_t sleeper = std::stoi(first_line_of(*child->GetIoDev()));
    EXPECT_EQ(::getpgid(child->GetPid()), child->GetPid());
    EXPECT_EQ(::getpgid(sleeper), child->GetPid());

    ASSERT_EQ(::kill(-child->GetPid(), SIGKILL), 0);
    EXPECT_EQ(what_of([&] { child->WaitForExit(); }), "Child process has been terminated by signal [9].");
    EXPECT_TRUE(test_support::wait_process_end(sleeper, 10000));
}

TEST(CChildProcess, OnlyTheGivenDescriptorsReachTheChild) {
    // A descriptor of the parent numbered above 1024 without close-on-exec, and one of the
    // system's own pipes. Where the soft limit is the usual 1024, it is raised for the test.
    rlimit saved_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_limit), 0);
    if (saved_limit.rlim_cur != RLIM_INFINITY && saved_limit.rlim_cur <= 1500) {
        rlimit raised = saved_limit;
        raised.rlim_cur = 1501;
        if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
            GTEST_SKIP() << "the hard limit on open files is " << saved_limit.rlim_max;
        }
    }
    const int high = ::fcntl(0, F_DUPFD, 1500);
    ASSERT_GE(high, 1500) << "cannot open a descriptor above 1024 here";
    auto own_pipe = posix::CreatePipe(boost::shared_ptr<posix::CPipeInterrupt>());
    const std::string script =
        "for fd in " + std::to_string(high) + " " + std::to_string(own_pipe->GetReadFd()) +
        "; do [ -e /proc/self/fd/$fd ] && printf open || printf closed; printf ' '; done";

    std::string seen[2];
    for (const bool close_others : {true, false}) {
        params_t params = with_stdio({});
        params.SetCloseOtherDescriptors(close_others);
        auto child = start_shell(script, params);
        seen[close_others ? 0 : 1] = read_all(*child->GetIoDev());
        EXPECT_EQ(child->WaitForExit(), 0);
    }
    ::close(high);
    ::setrlimit(RLIMIT_NOFILE, &saved_limit);
    EXPECT_EQ(seen[0], "closed closed ");
    EXPECT_EQ(seen[1], "open closed ");  // only CloseOtherDescriptors reaches the inherited one
}

TEST(CChildProcess, StartsNeverHangWhileAnotherThreadAllocates) {
    // The other thread keeps the allocator's and the environment's locks busy; a child that
    // took either between fork and exec would hang when fork came while they were held.
    ASSERT_EQ(::setenv("KAVOR_CHURN", "0", 1), 0);
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        std::vector<std::unique_ptr<char[]>> blocks(64);
        const char* const values[] = {"0", "1", "2", "3"};
        size_t i = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            blocks[i % blocks.size()].reset(new char[16 + (i * 37) % 4000]);
            std::string text(100 + i % 300, 'x');
            text += std::to_string(i);
            ::setenv("KAVOR_CHURN", values[i % 4], 1);  // an existing name: replaced in place
            ++i;
        }
    });
    params_t params = with_stdio({"-c", "exit 7"});
    params.SetEnvironment({{"KAVOR_STRESS", "1"}}).SetCloseOtherDescriptors(true).SetLogCommandLine(false);
    if (::geteuid() == 0) {
        params.SetUser("root");
    }
    for (int i = 0; i < 100; ++i) {
        CChildProcess child("/bin/sh", params);
        ASSERT_EQ(child.WaitForExit(), 7) << "start " << i;
    }
    stop = true;
    churn.join();
    ::unsetenv("KAVOR_CHURN");
}

TEST(CChildProcess, UserLookupFailureIsReportedByTheChild) {
    params_t params = with_stdio({});
    params.SetUser("nosuch");
    auto child = boost::make_shared<CChildProcess>("/bin/true", params);
    EXPECT_EQ(read_all(*child->GetStderrDev()),
              posix::get_errno_text(0) +
                  "\nFailed to get uid by user name 'nosuch'. User not found or an error happened\n");
    EXPECT_EQ(child->WaitForExit(), 1);
}

TEST(CChildProcess, RunsAsTheGivenUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "starting a child as another user needs root";
    }
    params_t params = with_stdio({});
    params.SetUser("nobody").SetEnvironment({{"HOME", "/root"}});
    auto child = start_shell("echo \"$(id -u):$(id -g):$(id -G):$HOME\"", params);
    EXPECT_EQ(first_line_of(*child->GetIoDev()), "65534:65534:65534:/nonexistent");
    EXPECT_EQ(child->WaitForExit(), 0);
    EXPECT_EQ(::geteuid(), 0u);  // the parent is untouched
}

TEST(CChildProcess, SelfPathIsTheRunningExecutable) {
    const std::string self = CChildProcess::GetSelfPath();
    EXPECT_EQ(self, boost::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(CChildProcess::MaskPasswordArguments({"--password"}), std::vector<std::string>{"--password"});
    EXPECT_EQ(CChildProcess::MaskPasswordArguments({"--Password", "x"}),
              (std::vector<std::string>{"--Password", "x"}));
}

namespace {

const char kCtrlCText[] = "POSIX: Received CTRL-C signal.\n";

// The parent's Ctrl-C handler in small: the text on standard output, the signal swallowed.
void write_ctrl_c_text(int) {
    const ssize_t ignored = ::write(STDOUT_FILENO, kCtrlCText, sizeof kCtrlCText - 1);
    (void)ignored;
}

void raise_sigint() noexcept {
    ::raise(SIGINT);
}

}  // namespace

TEST(CChildProcess, SignalDuringStartUpNeverReachesTheParentsHandler) {
    struct sigaction handler {};
    handler.sa_handler = write_ctrl_c_text;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGINT, &handler, &previous), 0);
    // A SIGINT arrives in the child at the worst moment: between the two reset steps.
    posix::detail::child_between_signal_steps_hook = raise_sigint;
    std::string output;
    std::string ended;
    {
        auto child = start_shell("echo ran");
        output = read_all(*child->GetIoDev());
        ended = what_of([&] { child->WaitForExit(); });
    }
    posix::detail::child_between_signal_steps_hook = nullptr;
    ::sigaction(SIGINT, &previous, nullptr);

    EXPECT_EQ(output.find(kCtrlCText), std::string::npos) << output;
    // The default action ends the child; had the signal been lost it would have run.
    EXPECT_EQ(ended, "Child process has been terminated by signal [2].");
}

TEST(CChildProcess, WaitWithoutIntervalLastsTheWholeTimeout) {
    struct Case {
        int32_t timeout_ms;
        int32_t interval_ms;
        int64_t at_least_ms;  // three sleeps of 100 ms for the counted form
    } cases[] = {{500, 0, 500}, {250, 100, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval_ms);
        auto child = boost::make_shared<CChildProcess>("/bin/sleep", with_stdio({"2"}));
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(what_of([&] { child->Wait(c.timeout_ms, c.interval_ms); }), "Child process wait timeout.");
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
        EXPECT_GE(elapsed.count(), c.at_least_ms);
    }
}
