// util::CAgentProcess: one agent child process of the service (the ZFS or the NFS agent). It
// checks and starts the executable with pipes on its standard streams, waits for the agent's
// ready prompt ">", keeps the agent's last non-zero exit code, and ends the agent: a wait for
// its own end, then SIGTERM.
//
//   auto agent = boost::make_shared<util::CAgentProcess>("/opt/kavor/tpx/kavorzfsagent", arguments);
//   io::write_block(*agent->GetIoDev(), line.data(), line.size());   // a command's lines
//   ...
//   agent->Shutdown();   // after the commander's "Exit": collects it, or kills it after the limit
//
// The agent's standard error is read by a thread of this object, line by line, into the "tpx"
// log as "[stderr] <line>", so that a talkative agent can never block on a full pipe. Its last
// lines are kept: an agent that ends before its first prompt (one that cannot be executed, or
// that fails at its own start) fails the start with them, so the caller sees why.
//
// Once a wait of this object has collected the agent, its pid is never signalled again. Used by
// one thread at a time (the storage operation that owns the commander); the mutex guards only
// the child-process field against a concurrent ReleaseChild. Held by boost::shared_ptr.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"

namespace posix {
class CChildProcess;
}  // namespace posix

namespace util {

class CAgentProcess : private boost::noncopyable {
public:
    // How long WaitForExit waits for the agent's own end, and how often it looks.
    struct SExitWait {
        int32_t limit_seconds = 60;
        int32_t poll_ms = 1000;
    };

    // Starts the agent and waits for its first prompt (the "PID: <pid>" line before it is only
    // logged). Failures: exc::runtime_exc_t "Executable file [<path>] was not found.", "Agent
    // [<path>] ended before it was ready (<exit code n | signal n>): <its last lines of standard
    // error, joined by " / ">" for an agent that ends without a prompt (the child's "Failed to
    // execute [<path>] in child process (errno: 13): Permission denied." for one that is not
    // executable), and any failure of the start or the prompt wait, each with the message lines
    // "Failed to start '<path>' executable." and "Failed to create '<path>' agent." added.
    CAgentProcess(const std::string& executable_path, const std::vector<std::string>& arguments,
                  const SExitWait& exit_wait);
    // The same with the default exit wait (60 s, looking every 1000 ms).
    CAgentProcess(const std::string& executable_path, const std::vector<std::string>& arguments);
    // Shutdown (a failure logged as an error, never thrown), then the child-process object's own
    // end (SIGTERM and a wait for an agent not yet collected), then the standard error reader.
    ~CAgentProcess();

    // Reads the agent's output up to the next prompt ">", logging each line as "[recv] <line>"
    // and skipping the others; returns at once when the agent has ended. True when the prompt
    // came, false when the agent ended (or was collected) first. No time-out of its own:
    // in an exchange, the commander's reply time-out ends an agent that neither prompts nor ends
    // (CAgentCommon); at the start, the agent's own idle timer does.
    bool WaitForPrompt();

    pid_t GetPid() const { return pid_; }
    // Writes go to the agent's standard input, reads come from its standard output.
    const boost::shared_ptr<io::io_dev_t>& GetIoDev() const { return io_dev_; }
    // The agent's standard error. Its reader thread owns the reading.
    const boost::shared_ptr<io::io_dev_t>& GetStderrDev() const { return stderr_dev_; }
    // The last non-zero exit code a wait observed; 0 until then.
    int32_t GetExitCode() const { return exit_code_; }

    // The pid is valid and a non-blocking wait says the agent runs.
    bool IsRunning();
    // One wait with `flags` (0 or WNOHANG): 0 while running (WNOHANG only), the pid when the
    // agent ended and has been collected now, -1 when the wait failed (collected before, or the
    // child released). A normal exit with a non-zero code logs "Exit code updated for '<pid>'
    // updated: <code>" and stores the code; an exit with 0 or an end by a signal leaves it.
    pid_t UpdateExitCode(int flags);
    // Waits for the agent's own end, looking every poll interval for up to the limit (on the
    // monotonic clock). True when it has ended or the pid is not valid; false after the error
    // line "Agent shutdown timed out: <limit> seconds have passed". An exception inside is
    // logged as "Failed to shutdown Agent." and gives false. Never throws.
    bool WaitForExit();
    // Ends the agent process; sends nothing to it (asking it to end is the commander's part).
    // An agent still running after WaitForExit is killed ("Killing Agent.", ReleaseChild), then
    // collected with a blocking wait. Failures get the trace line "WvxAgentProcess: failed to
    // shutdown process with PID [<pid>]." and are rethrown.
    void Shutdown();
    // How the agent ended ("exit code <n>", "signal <n>") once it has ended, looking for up to
    // `wait` (on the monotonic clock) for an agent whose pipes closed as it ends; empty while it
    // runs and for one released before any wait collected it. Never throws.
    std::string EndedHow(std::chrono::milliseconds wait);
    // Ends the agent at once: "Killing Agent.", ReleaseChild (SIGTERM and a wait), for an agent
    // whose exchange can no longer ask it to end. Never throws.
    void Kill() noexcept;
    // Takes the child-process object out of its field (under the mutex) and drops it, which
    // signals and waits for an agent not yet collected.
    void ReleaseChild();

private:
    void Start(const std::string& executable_path, const std::vector<std::string>& arguments,
               const boost::optional<std::string>& user_name);
    void StartStderrReader();
    // "exit code <n>" or "signal <n>" of the collected agent, "an unknown end" before that.
    std::string EndText() const;

    std::string executable_path_;
    pid_t pid_ = -1;
    boost::shared_ptr<io::io_dev_t> io_dev_;
    boost::shared_ptr<io::io_dev_t> stderr_dev_;
    int32_t exit_code_ = 0;
    std::string end_text_;  // set by the wait that collects the agent
    const SExitWait exit_wait_;
    std::mutex child_mutex_;
    boost::shared_ptr<posix::CChildProcess> child_;  // guarded by child_mutex_
    std::thread stderr_reader_;
    std::mutex stderr_tail_mutex_;
    std::vector<std::string> stderr_tail_;  // the last lines, guarded by stderr_tail_mutex_
};

}  // namespace util
