#include "CommonLib/threads/child_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <utility>

#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/time_is_out_exc.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/threads/detail/child_exec.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/pipe.h"
#include "CommonLib/threads/pipe_interrupt.h"
#include "CommonLib/threads/pipe_io_dev.h"
#include "CommonLib/threads/process_info.h"
#include "CommonLib/threads/shell_quote.h"
#include "CommonLib/threads/switch_user.h"

namespace posix {
namespace {

using pipe_dev_t = io::TPipeIoDev<boost::shared_ptr<CPipe>>;

const char* const kClassName = "CChildProcess";

// Without close_range the child closes one by one up to this when the limit is unlimited.
constexpr long kUnlimitedDescriptorBound = 1L << 20;

long soft_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(kUnlimitedDescriptorBound)) {
        return kUnlimitedDescriptorBound;
    }
    return static_cast<long>(limit.rlim_cur);
}

[[noreturn]] void throw_wait_failure(pid_t pid, int code) {
    throw errno_exc_t("waitpid(%1)  failed.", util::to_string(pid), code);
}

}  // namespace

// ---- SStartParams

CChildProcess::SStartParams::SStartParams(logging::log_section_t& section, std::vector<std::string> arguments,
                                          bool attach_stdio)
    : LogSection(&section), Arguments(std::move(arguments)), AttachStdio(attach_stdio) {}

CChildProcess::SStartParams& CChildProcess::SStartParams::SetEnvironment(
    const std::map<std::string, std::string>& environment) {
    Environment = environment;
    return *this;
}

CChildProcess::SStartParams& CChildProcess::SStartParams::SetUser(const std::string& name) {
    User = name;
    return *this;
}

CChildProcess::SStartParams& CChildProcess::SStartParams::SetPipeOption(const std::string& option) {
    PipeOption = option;
    return *this;
}

CChildProcess::SStartParams& CChildProcess::SStartParams::SetCloseOtherDescriptors(bool close) {
    CloseOtherDescriptors = close;
    return *this;
}

CChildProcess::SStartParams& CChildProcess::SStartParams::SetLogCommandLine(bool log) {
    Quiet = !log;
    return *this;
}

CChildProcess::SStartParams& CChildProcess::SStartParams::SetLogAsCommandLine(bool as_command_line) {
    LogAsCommandLine = as_command_line;
    return *this;
}

CChildProcess::SStartParams& CChildProcess::SStartParams::SetResetSignalHandlers(bool reset) {
    ResetSignalHandlers = reset;
    return *this;
}

CChildProcess::SStartParams& CChildProcess::SStartParams::SetNewProcessGroup(bool new_group) {
    NewProcessGroup = new_group;
    return *this;
}

CChildProcess::SStartParams& CChildProcess::SStartParams::SetUmask(const boost::optional<mode_t>& mask) {
    Umask = mask;
    return *this;
}

CChildProcess::SStartParams& CChildProcess::SStartParams::set_terminate_wait_ms(int32_t ms) {
    terminate_wait_ms = ms;
    return *this;
}

// ---- CIodevReader

CChildProcess::CIodevReader::CIodevReader(boost::shared_ptr<io::io_dev_t> device,
                                          boost::shared_ptr<std::string> output,
                                          logging::log_section_t& section)
    : device_(std::move(device)), output_(std::move(output)), section_(section), thread_([this] { Run(); }) {}

CChildProcess::CIodevReader::~CIodevReader() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void CChildProcess::CIodevReader::Run() noexcept {
    try {
        std::string text;
        for (;;) {
            char c = 0;
            if (device_->read(&c, 1) == 0 || c == '\0') {
                break;
            }
            if (c != '\r') {
                text.push_back(c);
            }
        }
        output_->swap(text);
    } catch (const std::exception& e) {
        section_.error_with_exception("Failed to read data from the child process output stream.", e);
    }
}

// ---- CChildProcess

CChildProcess::CChildProcess(const std::string& path, const SStartParams& params)
    : terminate_wait_ms_(params.terminate_wait_ms), section_(*params.LogSection) {
    Start(path, params);
}

void CChildProcess::Start(const std::string& path, const SStartParams& params) {
    exit_code_ = -1;
    interrupt_ = boost::make_shared<CPipeInterrupt>();
    const boost::shared_ptr<CPipe> in_pipe = CreatePipe(boost::shared_ptr<CPipeInterrupt>());
    const boost::shared_ptr<CPipe> out_pipe = CreatePipe(interrupt_);
    const boost::shared_ptr<CPipe> err_pipe = CreatePipe(interrupt_);

    std::vector<std::string> arguments = params.Arguments;
    if (!params.PipeOption.empty()) {
        arguments.push_back(params.PipeOption);
        arguments.push_back(format_positional("%1:%2", util::to_string(in_pipe->GetReadFd()),
                                              util::to_string(out_pipe->GetWriteFd())));
    }

    // Everything the child needs is made here: after fork it may not allocate.
    detail::child_exec_plan_t plan;
    plan.stdin_read = in_pipe->GetReadFd();
    plan.stdin_write = in_pipe->GetWriteFd();
    plan.stdout_read = out_pipe->GetReadFd();
    plan.stdout_write = out_pipe->GetWriteFd();
    plan.stderr_read = err_pipe->GetReadFd();
    plan.stderr_write = err_pipe->GetWriteFd();
    plan.attach_stdio = params.AttachStdio;
    plan.close_other_descriptors = params.CloseOtherDescriptors;
    plan.descriptor_limit = soft_descriptor_limit();
    if (params.User) {
        plan.switch_user = true;
        try {
            plan.user = prepare_user_switch(*params.User);
        } catch (const std::exception& e) {
            // Reported by the child, as a switch that failed there would be.
            plan.user_failure = e.what();
        }
    }
    plan.set_umask = static_cast<bool>(params.Umask);
    plan.umask = params.Umask ? *params.Umask : 0;
    plan.reset_signal_handlers = params.ResetSignalHandlers;
    plan.new_process_group = params.NewProcessGroup;
    detail::prepare_exec(plan, path, arguments, params.Environment);

    if (!params.Quiet) {
        const std::vector<std::string> masked = MaskPasswordArguments(params.Arguments);
        if (params.LogAsCommandLine) {
            section_.message("Creating child process: %1", join_command_line(path, masked));
        } else {
            section_.message("Creating child process: %1 with arguments: %2", path,
                             util::str_join(masked, ", "));
        }
    }

    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &plan.parent_mask);
    const pid_t pid = ::fork();
    if (pid == 0) {
        detail::run_child(plan);
    }
    const int fork_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &plan.parent_mask, nullptr);
    if (pid < 0) {
        throw errno_exc_t("Failed to fork child process.", fork_errno);
    }
    pid_ = pid;
    if (params.NewProcessGroup) {
        // Also here, so that the group exists when the constructor returns even before the
        // child has run; a child that has already exec'd (EACCES) made it itself.
        ::setpgid(pid, pid);
    }

    out_pipe->CloseWriteEnd();
    err_pipe->CloseWriteEnd();
    in_pipe->CloseReadEnd();
    io_dev_ = boost::make_shared<pipe_dev_t>(out_pipe, in_pipe);
    stderr_dev_ = boost::make_shared<pipe_dev_t>(err_pipe, boost::shared_ptr<CPipe>());
}

CChildProcess::~CChildProcess() {
    try {
        struct stat st {};
        if (pid_ > 0 && ::stat(("/proc/" + util::to_string(pid_)).c_str(), &st) == 0) {
            if (::kill(pid_, SIGTERM) != 0 && errno != ESRCH) {
                throw errno_exc_t("Failed to send SIGTERM to child process.", errno);
            }
            // A stopped child would keep SIGTERM pending for ever.
            ::kill(pid_, SIGCONT);
            if (!WaitForEnd(terminate_wait_ms_)) {
                section_.warning("Child process %1 has not ended within %2 ms of SIGTERM: killing it.",
                                 util::to_string(pid_), util::to_string(terminate_wait_ms_));
                if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) {
                    throw errno_exc_t("Failed to send SIGKILL to child process.", errno);
                }
            }
            WaitForExit();
        }
    } catch (const std::exception& e) {
        section_.error_exception(e);
    }
    // A reader still blocked on a pipe that another process keeps open would make its join
    // wait for ever: release it first.
    if (stdout_reader_ || stderr_reader_) {
        try {
            interrupt_->Interrupt();
        } catch (const std::exception& e) {
            section_.error_exception(e);
        }
    }
    stderr_reader_.reset();
    stdout_reader_.reset();
    interrupt_.reset();
    stderr_dev_.reset();
    io_dev_.reset();
}

void CChildProcess::StartStdoutReading(const boost::shared_ptr<std::string>& output) {
    if (pid_ == -1) {
        throw exc::runtime_exc_t("Child process has already been stopped.");
    }
    if (stdout_reader_) {
        throw exc::runtime_exc_t("Child process standard output reading has already been started.");
    }
    stdout_reader_ = boost::make_shared<CIodevReader>(io_dev_, output, section_);
}

void CChildProcess::StartStderrReading(const boost::shared_ptr<std::string>& output) {
    if (pid_ == -1) {
        throw exc::runtime_exc_t("Child process has already been stopped.");
    }
    if (stderr_reader_) {
        throw exc::runtime_exc_t("Child process standard error output reading has already been started.");
    }
    stderr_reader_ = boost::make_shared<CIodevReader>(stderr_dev_, output, section_);
}

void CChildProcess::StartOutputReading(const boost::shared_ptr<std::string>& out,
                                       const boost::shared_ptr<std::string>& err) {
    StartStdoutReading(out);
    StartStderrReading(err);
}

int32_t CChildProcess::Wait(int32_t timeout_ms, int32_t poll_interval_ms) {
    if (pid_ == -1) {
        return exit_code_;
    }
    const auto poll_child = [this](int& status) {
        for (;;) {
            const pid_t result = ::waitpid(pid_, &status, WNOHANG);
            if (result >= 0) {
                return result;
            }
            if (errno != EINTR) {
                throw_wait_failure(pid_, errno);
            }
        }
    };
    // A positive interval counts the time-out down one sleep at a time. Without one the wait
    // polls every millisecond until the time-out has really passed on the monotonic clock:
    // counting such polls down would give up long before.
    const bool counts_sleeps = poll_interval_ms > 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    pid_t collected = poll_child(status);
    int64_t remaining = timeout_ms;
    while (collected == 0 && (counts_sleeps ? remaining >= 1 : std::chrono::steady_clock::now() < deadline)) {
        synch::sleep_ms(counts_sleeps ? poll_interval_ms : 1);
        collected = poll_child(status);
        remaining -= poll_interval_ms;
    }
    if (collected == 0) {
        throw exc::CTimeIsOutExc("Child process wait timeout.");
    }
    return Collect(status);
}

bool CChildProcess::WaitForEnd(int32_t timeout_ms) noexcept {
    // A process descriptor becomes readable when the child ends: no polling loop. Where the
    // kernel has none, the end is looked for every 10 ms. Neither collects the child.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        int ready = 0;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            ready = ::poll(&entry, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
            if (ready >= 0 || errno != EINTR) {
                break;
            }
        }
        ::close(pidfd);
        return ready > 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid_) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        synch::sleep_ms(10);
    }
}

int32_t CChildProcess::WaitForExit() {
    if (pid_ == -1) {
        return exit_code_;
    }
    struct sigaction current {};
    if (::sigaction(SIGCHLD, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == SIG_IGN) {
        throw exc::runtime_exc_t(
            "Cannot wait for child process(%1) to be completed since SIGCHLD handler is configured to ignore "
            "the "
            "signal.",
            pid_);
    }
    int status = 0;
    for (;;) {
        const pid_t result = ::waitpid(pid_, &status, 0);
        if (result == pid_) {
            break;
        }
        if (result < 0 && errno == EINTR) {
            continue;
        }
        throw_wait_failure(pid_, errno);
    }
    return Collect(status);
}

pid_t CChildProcess::WaitStatus(int flags, int& status) noexcept {
    status = 0;
    if (pid_ == -1) {
        errno = ECHILD;
        return -1;
    }
    pid_t result;
    do {
        result = ::waitpid(pid_, &status, flags);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
        const int saved = errno;
        pid_ = -1;
        if ((status & 0x7f) == 0) {
            exit_code_ = (status >> 8) & 0xff;
        }
        try {
            ReleaseReaders();
        } catch (const std::exception& e) {
            section_.error_exception(e);
        }
        errno = saved;
    } else if (result != 0) {
        status = 0;
    }
    return result;
}

int32_t CChildProcess::Collect(int status) {
    // The child is gone from the process table: its pid may soon name another process, which
    // the destructor must never signal.
    pid_ = -1;
    const int low = status & 0x7f;
    if (low == 0) {
        exit_code_ = (status >> 8) & 0xff;
    }
    ReleaseReaders();
    if (low == 0) {
        return exit_code_;
    }
    if (low >= 1 && low <= 126) {
        throw exc::runtime_exc_t("Child process has been terminated by signal [%1].", low);
    }
    exc::runtime_exc_t unexpected("Unexpected status: [%1].", status);
    unexpected.set_code(status);
    throw unexpected;
}

void CChildProcess::ReleaseReaders() {
    interrupt_->Interrupt();
    stdout_reader_.reset();
    stderr_reader_.reset();
}

std::string CChildProcess::GetSelfPath() {
    try {
        std::string result;
        if (!proc::get_process_exe("/proc/self", result)) {
            result = "/proc/self/exe";
        }
        static const std::string kDeleted = " (deleted)";
        if (util::str_has_affix_nocase(result, kDeleted, true)) {
            result.erase(result.size() - kDeleted.size());
        }
        if (result.empty()) {
            throw exc::runtime_exc_t("Result is empty.");
        }
        return result;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to get self path.", kClassName, e);
    }
}

std::vector<std::string> CChildProcess::MaskPasswordArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> masked = arguments;
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i - 1] == "--password") {
            masked[i] = "***";
        }
    }
    return masked;
}

}  // namespace posix
