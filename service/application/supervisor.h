// The supervisor of kavortpx: it starts the service process from its own executable with a
// pipe pair, waits for the 4-byte notification that the service process sends when it ends (or
// for the pipe to close), and decides on a restart from three settings:
//
//   RestartCountResetTimeoutSec  a child that ran longer than this resets the restart counter
//   MaxRestartCount              a restart counter above it ends the supervisor (exit code 1)
//   RestartTimeoutSec            the pause before the next start
//
// The keys count only the ends that nobody asked for: with the three at 0 (their defaults) the
// first such end ends the supervisor with exit code 1. A stop that was asked for ends it with
// exit code 0 whatever the keys: a stop request of its own (SIGINT, SIGTERM, SIGHUP), before or
// during the pause or while the service process runs, and the service process's notification
// 1, which it sends when it stopped because it was asked to. A stop request while the service
// process runs cuts the wait for its notification: the child gets SIGTERM and, when it has not
// ended 10 s later, SIGKILL (posix::CChildProcess), whatever it does with its pipe. The
// notification: a signed 32-bit integer in host byte order; without one (the pipe closed) the
// end was not asked for, and the child's exit status does not change the decision.
//
// The policy (ShouldRestartChild) reads its time and makes its pause through a
// supervisor_clock_t, so tests drive it without waiting. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"
#include "CommonLib/threads/child_process.h"
#include "CommonLib/threads/wait_any_event.h"

class CServiceApplication;
class CServiceConfig;

// The time and the pause of the restart decision.
class supervisor_clock_t {
public:
    virtual ~supervisor_clock_t() = default;
    // Monotonic time in nanoseconds.
    virtual int64_t now_ns() = 0;
    // Waits up to `timeout_ms` for `wake`; true when it is set (a stop was requested).
    virtual bool pause(synch::CWaitAnyEvent& wake, int32_t timeout_ms) = 0;
};

// CLOCK_MONOTONIC and the event's own wait.
boost::shared_ptr<supervisor_clock_t> make_monotonic_supervisor_clock();

// The pause of RestartTimeoutSec in milliseconds: the seconds clamped to 0..2147483, so the
// product fits the wait's 32 bits.
int32_t GetRestartPauseMs(int32_t restart_timeout_sec);

// The supervisor loop (signal handling and the stop subscription around it); returns 0 when a
// decision is false or a stop was asked for. A decision that throws twice in a row leaves (exit
// code 1).
int RunSupervisor(CServiceApplication& application);

// Starts `executable` with the pipe option `option` ("--service-process" "<r>:<w>"); the child
// keeps only its standard streams and the pipe pair.
boost::shared_ptr<posix::CChildProcess> StartServiceProcess(const std::string& option,
                                                            const std::string& executable);

// Releases the child inside the trace "Stopping child process" (a child that still runs gets
// SIGTERM and is waited for). An empty holder is left alone.
void StopChild(boost::shared_ptr<posix::CChildProcess>& child);

// Logs "Waiting for notification ...", reads 4 bytes and logs "Received notification
// [true|false]" (non-zero is true). Fewer bytes: exc::runtime_exc_t "Failed to retrieve value
// from the binary stream: received less bytes (%1) than expected (4).".
bool WaitForNotification(const boost::shared_ptr<io::io_dev_t>& channel);

// The restart decision for a child started at `start_ns` (on `clock`) that ended unasked. False
// at once when `wake` is set (a stop was requested: "A stop was requested: the service process
// is not started again"), the counter untouched. Otherwise resets the counter when the child ran
// longer than RestartCountResetTimeoutSec ("Restart counter of child process has been reset"),
// increments it, throws exc::runtime_exc_t "The maximum number of attempts [%1] to restart
// child process has been exhausted" above MaxRestartCount, pauses; false when `wake` was set
// during the pause.
bool ShouldRestartChild(CServiceConfig& config, supervisor_clock_t& clock, int64_t start_ns,
                        synch::CWaitAnyEvent& wake);
