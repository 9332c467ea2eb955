// posix::CPosixCtrlCExecThread: the Ctrl-C thread. Signal handlers cannot stop a process in
// an orderly way themselves; they post the sync point
// (signal_handler_ctrl_c_thread_sync_point.h) and this thread, in ordinary thread context,
// runs the action (posix::OnCtrlC: signal the application stop event) for the first Ctrl-C.
//
//   auto thread = boost::make_shared<posix::CPosixCtrlCExecThread>(signals, sync_point, &posix::OnCtrlC);
//   ... SIGTERM: "Processing CtrlC signal.", the action runs
//   thread->Stop();   // "CtrlC thread received stop signal. Exiting.", "Ctrl-C thread stopped."
//
// The thread ends only when Stop asks it to: Stop marks the request before it posts. Every
// other wake-up is logged and the thread waits again: a later Ctrl-C ("CtrlC signal has
// already been processed.", the action runs once per process) and a wake-up that asks for
// nothing, such as a SIGUSR1 from another process ("CtrlC thread received stop signal that
// it did not request. Ignored."). So no outside signal can disarm the Ctrl-C handling.
//
// The thread logs on the section "sig" and unblocks the given signals for itself, so the
// signals that the creating thread blocks are delivered to it.
//
// Thread-safety: the creator owns the object; Stop and the destructor from that thread.
#pragma once

#include <atomic>
#include <vector>

#include <sys/types.h>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/logging/log_section.h"
#include "CommonLib/threads/posix_manual_reset_event.h"
#include "CommonLib/threads/signal_handler_ctrl_c_thread_sync_point.h"
#include "CommonLib/threads/thread.h"

namespace posix {

class CPosixCtrlCExecThread : private boost::noncopyable {
public:
    using action_t = boost::function<void()>;

    // Starts the thread "Ctrl-C thread" and returns once it runs: logs "Waiting for Ctrl-C
    // processing thread..." and then "Ctrl-C thread has been started. ID: [%1]" with the
    // process id. Raises exc::runtime_exc_t "Got no sync point between Ctrl-C processing
    // thread and signal handlers." for an empty sync point and "Ctrl-C processing thread
    // failed to start." when it has not started within 21 days; Boost's error when the thread
    // cannot be created.
    CPosixCtrlCExecThread(
        const std::vector<int>& signals,
        boost::shared_ptr<posixsignalsafelib::CSignalHandlerCtrlCThreadSyncPoint> sync_point,
        action_t action);
    // Stop; a std::exception is logged as an error under "Failed to stop Ctrl-C thread." and
    // swallowed.
    ~CPosixCtrlCExecThread();

    // While the thread runs: asks it to end, posts the sync point, joins it (21 days at most)
    // and logs "Ctrl-C thread stopped.". Nothing once it has ended. Failures are thrown.
    void Stop();

    // The process id the thread stored; -1 before it ran.
    pid_t GetProcessId() const { return process_id_.load(); }

private:
    void Run();

    logging::log_section_t log_;
    boost::shared_ptr<posixsignalsafelib::CSignalHandlerCtrlCThreadSyncPoint> sync_point_;
    posix_manual_reset_event_t started_;
    std::atomic<pid_t> process_id_{-1};
    action_t action_;
    std::vector<int> signals_;
    // Set by Stop only: the one reason for the thread to end.
    std::atomic<bool> stop_requested_{false};
    // Declared last: it is destroyed (and joined) first, before the members the thread uses.
    boost::shared_ptr<synch::thread_t> thread_;
};

}  // namespace posix
