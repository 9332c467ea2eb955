// CAsyncProcRunner: an external program whose output is consumed while it runs (the ZFS
// agent's send pipeline, the NFS agent's journalctl and exportfs). It starts the child with
// pipes on its standard streams, hands every complete line of standard output and of standard
// error to a callback on one reader thread per stream, and lets its owner poll the child, wait
// for its exit code or kill it:
//
//   CAsyncProcRunner runner("/bin/bash", params,
//                           [&](std::string line) { progress(line); }, nullptr);
//   if (cancelled) runner.Terminate();   // SIGKILL to the child's whole process group
//   const int code = runner.Wait();      // or "Child process has been terminated by signal [9]."
//
//   std::vector<std::string> out, err;
//   const int code = CAsyncProcRunner::RunAndWait("zfs", params, out, err);
//
// A line is the text between two line feeds without the line feed and without any carriage
// return; it is never empty. A NUL byte ends a stream's lines: what follows is read and
// dropped, so a child that keeps writing never blocks on a full pipe. The child leads a
// process group of its own, so Terminate also ends the commands it started. Log lines go to
// the agent's library section ("zfslib" / "nfsinteglib").
//
// Thread-safety: one owner thread calls the operations; the callbacks run on the reader
// threads, the two concurrently, and must protect what they share. Not copyable.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/threads/child_process.h"
#include "CommonLib/threads/thread.h"
#include "agents/framework/agent_profile.h"

namespace KAVOR_AGENT_NAMESPACE {

class CAsyncProcRunner {
public:
    using line_callback_t = std::function<void(std::string)>;

    // Starts `command` with `params` (which must attach the standard streams to pipes) and the
    // readers "Stdout reader for pid <pid>" and "Stderr reader for pid <pid>"; either callback
    // may be empty. A failure kills and reaps the child, and is rethrown with the message line
    // "CAsyncProcRunner: Failed to run command [<command> <arguments>]".
    CAsyncProcRunner(const std::string& command, const posix::CChildProcess::SStartParams& params,
                     line_callback_t on_stdout, line_callback_t on_stderr);
    // Terminate, then Wait, ignoring their failures; the readers are joined.
    ~CAsyncProcRunner();
    CAsyncProcRunner(const CAsyncProcRunner&) = delete;
    CAsyncProcRunner& operator=(const CAsyncProcRunner&) = delete;

    // Collects the child when it has ended, then whether it still runs.
    bool IsRunning();
    // Blocks until the child has ended and both readers have (21 days at most each); returns
    // the exit code, the same on every call. A child that did not exit (a signal: "Child
    // process has been terminated by signal [<n>].") or a failed wait is logged as
    // "CAsyncProcRunner: Command [...] finished with exception." and rethrown, on every call.
    int Wait();
    // When the child still runs: "CAsyncProcRunner: Terminate process with pid [<pid>], command
    // [...]." and SIGKILL to its process group, then the child is collected (Wait reports the
    // signal). A failed kill raises posix::errno_exc_t "Failed to terminate process with pid
    // [<pid>]." with the message line "Failed to terminate process with pid [<pid>] with signal
    // [9].".
    void Terminate();

    // Runs `command` to its end; the non-empty lines of each stream are appended to `out` and
    // `err`. Returns the exit code; failures of the start and of Wait propagate.
    static int RunAndWait(const std::string& command, const posix::CChildProcess::SStartParams& params,
                          std::vector<std::string>& out, std::vector<std::string>& err);

    // "<command> <arguments joined by blanks>", as in the messages.
    const std::string& GetCommandText() const { return command_text_; }

private:
    enum class stream_t { kStdout, kStderr };

    void ReaderProc(stream_t stream);
    // A zero-time wait when the child has not been collected yet; a failure is kept for Wait.
    void reap_if_ended();
    void wait_readers();

    boost::shared_ptr<posix::CChildProcess> child_;
    line_callback_t on_stdout_;
    line_callback_t on_stderr_;
    boost::shared_ptr<synch::thread_t> stdout_reader_;
    boost::shared_ptr<synch::thread_t> stderr_reader_;
    std::string command_text_;
    bool attached_ = false;
    // How the child ended when it did not exit; raised again by every Wait.
    boost::shared_ptr<exc::exc_base_t> end_error_;
};

}  // namespace KAVOR_AGENT_NAMESPACE
