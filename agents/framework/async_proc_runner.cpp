#include "agents/framework/async_proc_runner.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/time_is_out_exc.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/threads/errno_exc.h"
#include "agents/framework/agent_log_sections.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace {

const char kName[] = "CAsyncProcRunner";
constexpr int kJoinLimitMs = 1814400000;  // 21 days
constexpr int kKillSignal = SIGKILL;

bool process_exists(pid_t pid) {
    struct stat status {};
    return pid > 0 && ::stat(("/proc/" + util::to_string(static_cast<long>(pid))).c_str(), &status) == 0;
}

}  // namespace

CAsyncProcRunner::CAsyncProcRunner(const std::string& command,
                                   const posix::CChildProcess::SStartParams& params,
                                   line_callback_t on_stdout, line_callback_t on_stderr)
    : on_stdout_(std::move(on_stdout)),
      on_stderr_(std::move(on_stderr)),
      command_text_(command + " " + util::str_join(params.Arguments, " ")),
      attached_(params.AttachStdio) {
    try {
        posix::CChildProcess::SStartParams group_params = params;
        group_params.SetNewProcessGroup(true);
        child_ = boost::make_shared<posix::CChildProcess>(command, group_params);
        const std::string pid = util::to_string(static_cast<long>(child_->GetPid()));
        stdout_reader_ = boost::make_shared<synch::thread_t>([this](void*) { ReaderProc(stream_t::kStdout); },
                                                             nullptr, "Stdout reader for pid " + pid);
        stderr_reader_ = boost::make_shared<synch::thread_t>([this](void*) { ReaderProc(stream_t::kStderr); },
                                                             nullptr, "Stderr reader for pid " + pid);
    } catch (const std::exception& e) {
        try {
            Terminate();
        } catch (const std::exception&) {
            // The start failure is what the caller needs.
        }
        try {
            Wait();
        } catch (const std::exception&) {
        }
        exc::rethrow_with_message("%1: Failed to run command [%2]", kName, command_text_, e);
    }
}

CAsyncProcRunner::~CAsyncProcRunner() {
    try {
        Terminate();
    } catch (const std::exception&) {
    }
    try {
        Wait();
    } catch (const std::exception&) {
    }
    stderr_reader_.reset();
    stdout_reader_.reset();
    child_.reset();
}

void CAsyncProcRunner::reap_if_ended() {
    if (!child_ || child_->GetPid() == -1) {
        return;
    }
    try {
        child_->Wait(0, 0);
    } catch (const exc::CTimeIsOutExc&) {
        // Still running.
    } catch (const std::exception& e) {
        end_error_ = exc::clone_exception(e);
    }
}

bool CAsyncProcRunner::IsRunning() {
    if (!child_) {
        return false;
    }
    reap_if_ended();
    return process_exists(child_->GetPid());
}

void CAsyncProcRunner::wait_readers() {
    if (stdout_reader_) {
        stdout_reader_->wait(kJoinLimitMs);
    }
    if (stderr_reader_) {
        stderr_reader_->wait(kJoinLimitMs);
    }
}

int CAsyncProcRunner::Wait() {
    int code = 0;
    try {
        if (child_ && child_->GetPid() != -1) {
            try {
                code = child_->WaitForExit();
            } catch (const std::exception& e) {
                // A failed waitpid keeps the pid; a child collected after a signal does not,
                // and that end is the outcome from now on.
                if (child_->GetPid() == -1) {
                    end_error_ = exc::clone_exception(e);
                }
                throw;
            }
        } else if (end_error_) {
            end_error_->raise();
        } else if (child_) {
            code = child_->WaitForExit();  // the stored code
        }
    } catch (const std::exception& e) {
        library_log().error_with_exception("%1: Command [%2] finished with exception.", kName, command_text_,
                                           e);
        wait_readers();
        throw;
    }
    wait_readers();
    return code;
}

void CAsyncProcRunner::Terminate() {
    if (!child_) {
        return;
    }
    reap_if_ended();
    const pid_t pid = child_->GetPid();
    if (!process_exists(pid)) {
        return;
    }
    const std::string pid_text = util::to_string(static_cast<long>(pid));
    library_log().message("%1: Terminate process with pid [%2], command [%3].", kName, pid_text,
                          command_text_);
    try {
        // The whole group: the child leads it, and the other commands of a pipeline are in it.
        if (::kill(-pid, kKillSignal) != 0) {
            throw posix::errno_exc_t("Failed to terminate process with pid [%1].", pid_text, errno);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to terminate process with pid [%1] with signal [%2].", pid_text,
                                  util::to_string(kKillSignal), e);
    }
    try {
        child_->WaitForExit();
    } catch (const std::exception& e) {
        if (child_->GetPid() == -1) {
            end_error_ = exc::clone_exception(e);
        }
    }
}

void CAsyncProcRunner::ReaderProc(stream_t stream) {
    const bool is_stdout = stream == stream_t::kStdout;
    const line_callback_t& callback = is_stdout ? on_stdout_ : on_stderr_;
    try {
        if (!attached_) {
            throw exc::runtime_exc_t(is_stdout ? "No pipe was attached to stdout stream."
                                               : "No pipe was attached to stderr stream.");
        }
        io::io_dev_t& device = is_stdout ? *child_->GetIoDev() : *child_->GetStderrDev();
        std::string line;
        bool delivering = true;
        for (;;) {
            char byte = 0;
            if (device.read(&byte, 1) == 0) {
                break;
            }
            if (!delivering || byte == '\r') {
                continue;
            }
            if (byte == '\0') {
                // Nothing more of this stream is delivered; it is still read to its end.
                delivering = false;
                if (!line.empty() && callback) {
                    callback(std::move(line));
                }
                line.clear();
            } else if (byte == '\n') {
                if (!line.empty() && callback) {
                    callback(line);
                }
                line.clear();
            } else {
                line.push_back(byte);
            }
        }
        if (delivering && !line.empty() && callback) {
            callback(std::move(line));
        }
    } catch (const std::exception& e) {
        library_log().error_with_exception("%1: Failed to read string from %2", kName,
                                           std::string(is_stdout ? "stdout" : "stderr"), e);
    }
}

int CAsyncProcRunner::RunAndWait(const std::string& command, const posix::CChildProcess::SStartParams& params,
                                 std::vector<std::string>& out, std::vector<std::string>& err) {
    int code = 0;
    {
        CAsyncProcRunner runner(
            command, params, [&out](std::string line) { out.push_back(std::move(line)); },
            [&err](std::string line) { err.push_back(std::move(line)); });
        code = runner.Wait();
    }
    return code;
}

}  // namespace KAVOR_AGENT_NAMESPACE
