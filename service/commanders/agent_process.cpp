#include "service/commanders/agent_process.h"

#include <sys/wait.h>

#include <chrono>
#include <exception>
#include <utility>

#include <pthread.h>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/path_utils.h"
#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/threads/child_process.h"
#include "service/commanders/agent_line.h"
#include "service/tpx_section.h"

namespace util {
namespace {

// What of the agent's standard error a failed start shows: its last lines, each cut short.
const size_t kStderrTailLines = 8;
const size_t kStderrTailLineBytes = 1024;

}  // namespace

CAgentProcess::CAgentProcess(const std::string& executable_path, const std::vector<std::string>& arguments,
                             const SExitWait& exit_wait)
    : executable_path_(executable_path), exit_wait_(exit_wait) {
    try {
        logging::trace_t trace(service::tpx_section(),
                               format_message("Create local agent process with %1 raw arguments",
                                              util::to_string(arguments.size())));
        Start(executable_path, arguments, boost::none);
        trace.close();
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to create '%1' agent.", executable_path, e);
    }
}

CAgentProcess::CAgentProcess(const std::string& executable_path, const std::vector<std::string>& arguments)
    : CAgentProcess(executable_path, arguments, SExitWait()) {}

CAgentProcess::~CAgentProcess() {
    try {
        Shutdown();
    } catch (const std::exception& e) {
        service::tpx_section().error_exception(e);
    }
    try {
        ReleaseChild();
    } catch (const std::exception& e) {
        service::tpx_section().error_exception(e);
    }
    // Collecting the agent has interrupted its pipes, so the reader is at its end or soon there.
    if (stderr_reader_.joinable()) {
        stderr_reader_.join();
    }
    stderr_dev_.reset();
    io_dev_.reset();
}

void CAgentProcess::Start(const std::string& executable_path, const std::vector<std::string>& arguments,
                          const boost::optional<std::string>& user_name) {
    try {
        logging::trace_t trace(service::tpx_section(), "Starting local agent process");
        if (!CPathUtils::Exists(executable_path)) {
            throw exc::runtime_exc_t("Executable file [%1] was not found.", executable_path);
        }
        posix::CChildProcess::SStartParams params(logging::dmn_section(), arguments, true);
        params.SetCloseOtherDescriptors(true);
        params.SetResetSignalHandlers(true);
        params.SetUmask(boost::none);
        if (user_name) {
            params.SetUser(*user_name);
        }
        auto child = boost::make_shared<posix::CChildProcess>(executable_path, params);
        {
            std::lock_guard<std::mutex> lock(child_mutex_);
            child_ = child;
        }
        pid_ = child->GetPid();
        // Both outputs read in blocks: an answer costs a few reads, not one per byte.
        io_dev_ = commanders::detail::ReadInBlocks(child->GetIoDev());
        stderr_dev_ = commanders::detail::ReadInBlocks(child->GetStderrDev());
        StartStderrReader();
        if (!WaitForPrompt()) {
            // It has ended (it could not be executed, or failed at its own start): its standard
            // error says why, read to its end once the agent is collected. The first command
            // would only meet a broken pipe.
            stderr_reader_.join();
            std::string said;
            {
                std::lock_guard<std::mutex> lock(stderr_tail_mutex_);
                said = util::str_join(stderr_tail_, " / ");
            }
            throw exc::runtime_exc_t("Agent [%1] ended before it was ready (%2): %3", executable_path,
                                     EndText(),
                                     said.empty() ? std::string("nothing on its standard error") : said);
        }
        trace.ok_with(format_message("Agent has been started. PID: [%1]", util::to_string(pid_)));
    } catch (const std::exception& e) {
        // A constructor that throws runs no destructor: the reader must not outlive the object.
        // Ending the agent interrupts its pipes, so the reader ends.
        if (stderr_reader_.joinable()) {
            ReleaseChild();
            stderr_reader_.join();
        }
        exc::rethrow_with_message("Failed to start '%1' executable.", executable_path, e);
    }
}

std::string CAgentProcess::EndText() const {
    return end_text_.empty() ? std::string("an unknown end") : end_text_;
}

void CAgentProcess::StartStderrReader() {
    // The device is held by the thread too, so it outlives anything the object drops first.
    boost::shared_ptr<io::io_dev_t> dev = stderr_dev_;
    const pid_t pid = pid_;
    stderr_reader_ = std::thread([this, dev, pid] {
        ::pthread_setname_np(::pthread_self(), "agent stderr");
        logging::log_section_t& log = service::tpx_section();
        try {
            std::string line;
            bool ended = false;
            while (!ended) {
                if (commanders::detail::read_agent_line(*dev, line, ended)) {
                    log.message("[stderr %1] %2", util::to_string(pid), line);
                    std::lock_guard<std::mutex> lock(stderr_tail_mutex_);
                    if (stderr_tail_.size() == kStderrTailLines) {
                        stderr_tail_.erase(stderr_tail_.begin());
                    }
                    stderr_tail_.push_back(line.substr(0, kStderrTailLineBytes));
                }
            }
        } catch (const std::exception& e) {
            log.warning_with_exception("Stopped reading the standard error of agent %1", util::to_string(pid),
                                       e);
        }
    });
}

bool CAgentProcess::WaitForPrompt() {
    logging::log_section_t& log = service::tpx_section();
    std::string line;
    for (;;) {
        if (pid_ <= 0) {
            return false;
        }
        // An agent that has ended may have written its prompt first: what it wrote is read to
        // the end (collecting it interrupts the pipe, so the read cannot wait on a descendant
        // that holds the pipe's other end).
        const bool gone = UpdateExitCode(WNOHANG) != 0;
        bool ended = false;
        if (!commanders::detail::read_agent_line(*io_dev_, line, ended)) {
            if (ended && !gone) {
                // The agent closed its output: it is ending. Collect it rather than spin on a
                // stream that has nothing more to give.
                UpdateExitCode(0);
            }
            if (ended) {
                return false;
            }
            continue;
        }
        log.message("[recv] %1", line);
        if (line == ">") {
            return true;
        }
    }
}

bool CAgentProcess::IsRunning() {
    return pid_ > 0 && UpdateExitCode(WNOHANG) == 0;
}

pid_t CAgentProcess::UpdateExitCode(int flags) {
    boost::shared_ptr<posix::CChildProcess> child;
    {
        std::lock_guard<std::mutex> lock(child_mutex_);
        child = child_;
    }
    if (!child) {
        // Released: its own end has collected it. Never wait for the pid blindly, it may name
        // another child of this process by now.
        return -1;
    }
    int status = 0;
    const pid_t result = child->WaitStatus(flags, status);
    if (result > 0) {
        end_text_ = WIFSIGNALED(status) ? "signal " + util::to_string(WTERMSIG(status))
                                        : "exit code " + util::to_string(WEXITSTATUS(status));
    }
    if (result > 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        service::tpx_section().message("Exit code updated for '%1' updated: %2", util::to_string(pid_),
                                       util::to_string(WEXITSTATUS(status)));
        exit_code_ = WEXITSTATUS(status);
    }
    return result;
}

bool CAgentProcess::WaitForExit() {
    try {
        const auto start = std::chrono::steady_clock::now();
        const auto limit = std::chrono::seconds(exit_wait_.limit_seconds);
        for (;;) {
            if (std::chrono::steady_clock::now() >= start + limit) {
                break;
            }
            if (pid_ <= 0) {
                return true;
            }
            if (UpdateExitCode(WNOHANG) != 0) {
                break;
            }
            synch::sleep_ms(exit_wait_.poll_ms);
        }
        if (pid_ <= 0 || UpdateExitCode(WNOHANG) != 0) {
            return true;
        }
        service::tpx_section().error("Agent shutdown timed out: %1 seconds have passed",
                                     util::to_string(exit_wait_.limit_seconds));
    } catch (const std::exception& e) {
        service::tpx_section().error_with_exception("Failed to shutdown Agent.", e);
    }
    return false;
}

void CAgentProcess::Shutdown() {
    try {
        logging::trace_t trace(
            service::tpx_section(),
            format_message("Shutting down agent process with PID: [%1].", util::to_string(pid_)));
        if (pid_ > 0 && UpdateExitCode(WNOHANG) == 0 && !WaitForExit()) {
            service::tpx_section().message("Killing Agent.");
            ReleaseChild();
        }
        UpdateExitCode(0);
        trace.ok();
    } catch (const std::exception& e) {
        UpdateExitCode(0);
        exc::rethrow_with_trace("WvxAgentProcess: failed to shutdown process with PID [%1].",
                                util::to_string(pid_), e);
    }
}

std::string CAgentProcess::EndedHow(std::chrono::milliseconds wait) {
    try {
        const auto limit = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const pid_t result = UpdateExitCode(WNOHANG);
            if (result != 0) {
                // Collected now, or before (end_text_ empty only for a child released unwaited).
                return end_text_;
            }
            if (std::chrono::steady_clock::now() >= limit) {
                return "";
            }
            synch::sleep_ms(10);
        }
    } catch (const std::exception& e) {
        service::tpx_section().warning_with_exception("Failed to learn whether agent %1 ended",
                                                      util::to_string(pid_), e);
        return "";
    }
}

void CAgentProcess::Kill() noexcept {
    try {
        if (pid_ > 0 && UpdateExitCode(WNOHANG) == 0) {
            service::tpx_section().message("Killing Agent.");
        }
        ReleaseChild();
    } catch (const std::exception& e) {
        service::tpx_section().error_exception(e);
    }
}

void CAgentProcess::ReleaseChild() {
    boost::shared_ptr<posix::CChildProcess> child;
    {
        std::lock_guard<std::mutex> lock(child_mutex_);
        child.swap(child_);
    }
    child.reset();  // outside the lock: its end may wait for the agent
}

}  // namespace util
