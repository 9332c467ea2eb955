// posix::CChildProcess: another program started as a child process, with pipes on its
// standard streams and byte devices to talk to it. The constructor starts the child; the
// destructor makes sure it is gone (SIGTERM, then a wait).
//
//   posix::CChildProcess::SStartParams params(logging::general_section(), {"--log", path}, true);
//   params.SetCloseOtherDescriptors(true);
//   auto agent = boost::make_shared<posix::CChildProcess>("/opt/kavor/tpx/kavorzfsagent", params);
//   std::string line;
//   io::read_line(*agent->GetIoDev(), line);        // "PID: ..."
//   io::write_block(*agent->GetIoDev(), "...\n", n);
//   agent->Wait(60000, 1000);                        // exit code, or CTimeIsOutExc
//
// The child runs with every descriptor of the parent closed but the ones it is given: the
// system's own pipes are close-on-exec, and with CloseOtherDescriptors every other descriptor
// above 2 is closed as well. Between fork and exec the child makes only async-signal-safe
// calls: its arguments, environment, user and groups are prepared in the parent, and it
// reports a failure by writing its fixed text to its standard error.
//
// One thread owns the object; the output readers only read their device and hand over the
// collected text once, when they end. Held by boost::shared_ptr made with boost::make_shared.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

#include <boost/noncopyable.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include "CommonLib/logging/log_section.h"
#include "CommonLib/streams/io_dev.h"

namespace posix {

class CPipeInterrupt;

class CChildProcess : private boost::noncopyable {
public:
    // The start options, a value record; every setter returns the record for chaining.
    struct SStartParams {
        // `section` must outlive the child-process object; `arguments` follow the program name.
        SStartParams(logging::log_section_t& section, std::vector<std::string> arguments, bool attach_stdio);

        SStartParams& SetEnvironment(const std::map<std::string, std::string>& environment);
        SStartParams& SetUser(const std::string& name);
        SStartParams& SetPipeOption(const std::string& option);
        SStartParams& SetCloseOtherDescriptors(bool close);
        // Stores the inverse in Quiet.
        SStartParams& SetLogCommandLine(bool log);
        SStartParams& SetLogAsCommandLine(bool as_command_line);
        SStartParams& SetResetSignalHandlers(bool reset);
        SStartParams& SetNewProcessGroup(bool new_group);
        // An absent value clears the mask.
        SStartParams& SetUmask(const boost::optional<mode_t>& mask);
        // How long the destructor waits for a child to end after SIGTERM before it kills it.
        SStartParams& set_terminate_wait_ms(int32_t ms);

        logging::log_section_t* LogSection;
        std::vector<std::string> Arguments;
        // Set over the parent's environment in name order.
        std::map<std::string, std::string> Environment;
        // The account to run the child as.
        boost::optional<std::string> User;
        // When not empty, the child gets two more arguments: the option and "%1:%2" naming a
        // descriptor it can read (what the parent writes to the io device) and one it can write
        // (what the parent reads from the io device).
        std::string PipeOption;
        // The pipes become the child's standard input, output and error; otherwise the child
        // keeps the parent's standard streams.
        bool AttachStdio;
        bool CloseOtherDescriptors = false;
        bool Quiet = false;
        bool LogAsCommandLine = false;
        bool ResetSignalHandlers = true;
        // The child leads a process group of its own (its pid is the group id), so that it
        // and everything it starts - the other commands of a shell pipeline - can be
        // signalled at once with kill(-pid, ...).
        bool NewProcessGroup = false;
        boost::optional<mode_t> Umask;
        // The destructor's wait after SIGTERM, in milliseconds (10 s unless set).
        int32_t terminate_wait_ms = 10000;
    };

    // Reads a device one byte at a time into a text until the end of the stream (or an
    // interrupted pipe) or a NUL byte, '\r' skipped, then swaps the text into `output` at once.
    // A failure is logged on the section as "Failed to read data from the child process output
    // stream." and leaves `output` as it was. The destructor joins the thread.
    class CIodevReader : private boost::noncopyable {
    public:
        CIodevReader(boost::shared_ptr<io::io_dev_t> device, boost::shared_ptr<std::string> output,
                     logging::log_section_t& section);
        ~CIodevReader();

    private:
        void Run() noexcept;

        boost::shared_ptr<io::io_dev_t> device_;
        boost::shared_ptr<std::string> output_;
        logging::log_section_t& section_;
        boost::thread thread_;
    };

    // Starts `path` (searched in the PATH of the child's environment when it holds no '/')
    // with the options; logs "Creating child process: %1 with arguments: %2" (or, with
    // LogAsCommandLine, "Creating child process: %1" with the quoted command line) unless
    // Quiet, every value after "--password" written as "***". Raises posix::errno_exc_t for a
    // failed pipe, eventfd or fork ("Failed to fork child process."), and leaves nothing
    // behind. A program that cannot be run is no start failure: its child writes "Failed to
    // execute [%1] in child process (errno: %2): %3." to its standard error and exits with
    // the errno; a failed step before exec (attaching the pipes, the user switch, the signal
    // reset) writes that failure's text and a line end, and exits with 1.
    CChildProcess(const std::string& path, const SStartParams& params);
    // When the child still exists: SIGTERM (and SIGCONT, so that a stopped child can act on
    // it), then a wait of up to terminate_wait_ms for its end. A child still there then - one
    // that ignores SIGTERM, or hangs - is killed with SIGKILL, logged as the warning "Child
    // process %1 has not ended within %2 ms of SIGTERM: killing it." (pid, time), and collected.
    // A failure, also the child's end by a signal ("Child process has been terminated by signal
    // [15]."), is logged as an error on the section. Never throws, and never waits for ever on a
    // child that SIGKILL can end.
    virtual ~CChildProcess();

    // Reads the child's standard output, writes its standard input.
    const boost::shared_ptr<io::io_dev_t>& GetIoDev() const { return io_dev_; }
    // Reads the child's standard error; writes raise "No pipe write endpoint provided.".
    const boost::shared_ptr<io::io_dev_t>& GetStderrDev() const { return stderr_dev_; }
    // The interrupt of the reads of the child's standard output (GetIoDev) and error: once it
    // is signalled, from any thread, such a read returns what it has at once, now and later.
    // An owner that waits on the child's output for something else too (a stop request) ends
    // the wait through it. Shared, so that it may outlive this object.
    const boost::shared_ptr<CPipeInterrupt>& GetOutputInterrupt() const { return interrupt_; }
    // The child's pid; -1 once it has been collected.
    pid_t GetPid() const { return pid_; }

    // Start a reader thread that fills `output` with the child's standard output / error.
    // exc::runtime_exc_t "Child process has already been stopped." once collected, "Child
    // process standard output reading has already been started." / "Child process standard
    // error output reading has already been started." for a second start.
    void StartStdoutReading(const boost::shared_ptr<std::string>& output);
    void StartStderrReading(const boost::shared_ptr<std::string>& output);
    void StartOutputReading(const boost::shared_ptr<std::string>& out,
                            const boost::shared_ptr<std::string>& err);

    // Polls for the child's end every `poll_interval_ms` for up to `timeout_ms`; returns its
    // exit code (the stored one once collected). An interval of 0 or less polls every
    // millisecond until `timeout_ms` has passed on the monotonic clock. Raises exc::CTimeIsOutExc "Child
    // process wait timeout." when it still runs; exc::runtime_exc_t "Child process has been terminated by
    // signal [%1]." or "Unexpected status: [%1]." (code = the status) when it did not exit;
    // posix::errno_exc_t "waitpid(%1)  failed." when the wait itself fails, the pid then kept.
    // Collecting the child interrupts its output pipes, so the readers end.
    int32_t Wait(int32_t timeout_ms, int32_t poll_interval_ms);
    // Blocks until the child ends; returns as Wait. Raises exc::runtime_exc_t "Cannot wait for
    // child process(%1) to be completed since SIGCHLD handler is configured to ignore the
    // signal." when SIGCHLD is ignored, posix::errno_exc_t "waitpid(%1)  failed." when the
    // wait fails.
    int32_t WaitForExit();
    // One waitpid for owners that keep their own exit-code bookkeeping: `flags` 0 blocks,
    // WNOHANG does not. Returns what waitpid returns - 0 while the child runs (WNOHANG), the
    // pid when it has been collected now, -1 when the wait failed (errno says why; EINTR is
    // retried) - and `status` the raw wait status (0 unless collected now). A collected child
    // is forgotten as by Wait, so it is never signalled and its output pipes are released;
    // once collected every call returns -1 with errno ECHILD. Never throws.
    pid_t WaitStatus(int flags, int& status) noexcept;

    // The running executable (/proc/self/exe followed, " (deleted)" dropped). Raises with the
    // trace line "CChildProcess: Failed to get self path."; an empty result is
    // exc::runtime_exc_t "Result is empty.".
    static std::string GetSelfPath();
    // A copy in which every element directly after "--password" is "***".
    static std::vector<std::string> MaskPasswordArguments(const std::vector<std::string>& arguments);

private:
    // The exit code for a wait status; raises for a child that did not exit. Releases the
    // readers and forgets the pid in every case, since the child has been collected.
    int32_t Collect(int status);
    void ReleaseReaders();
    void Start(const std::string& path, const SStartParams& params);

    boost::shared_ptr<io::io_dev_t> io_dev_;
    boost::shared_ptr<io::io_dev_t> stderr_dev_;
    // Waits up to `timeout_ms` for the child to end (without collecting it); true when it has.
    bool WaitForEnd(int32_t timeout_ms) noexcept;

    pid_t pid_ = -1;
    int32_t exit_code_ = -1;
    int32_t terminate_wait_ms_ = 10000;
    logging::log_section_t& section_;
    boost::shared_ptr<CPipeInterrupt> interrupt_;
    boost::shared_ptr<CIodevReader> stdout_reader_;
    boost::shared_ptr<CIodevReader> stderr_reader_;
};

}  // namespace posix
