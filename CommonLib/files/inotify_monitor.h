// posix::inotify::CInotifyMonitor: watches files and directories through the Linux inotify
// interface and hands every event, in the kernel's order, to a handler on a thread of its own
// ("InotifyMonitor polling thread"):
//
//   posix::inotify::CInotifyMonitor monitor;
//   monitor.AddWatch("/var/lib/app/incoming", IN_CREATE | IN_MOVED_TO);
//   monitor.Start(handler);      // handler->handle_event(event) on the polling thread
//   ...
//   monitor.Stop();              // wakes the thread and joins it
//
// A stopped monitor may be started again with a new handler; the watches stay until the monitor
// is destroyed. The application stop event ("Application is shutting down.") stops a running
// monitor at its next wake-up. Log lines go to the general section and begin "[InotifyMonitor] ".
//
// Thread-safety: Start and Stop are serialised by the monitor's mutex; AddWatch and RemoveWatch
// take no lock (the kernel serialises them). The handler runs on the polling thread only, one
// event at a time. Not copyable.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/files/inotify_event.h"
#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/thread.h"

namespace posix {
namespace inotify {

// Told of each event by the monitor's polling thread. A std::exception it throws is logged
// ("[InotifyMonitor] Encountered exception during event handling.") and the next event follows.
class inotify_event_handler_t {
public:
    virtual void handle_event(const boost::shared_ptr<CInotifyEvent>& event) = 0;
    virtual ~inotify_event_handler_t() = default;
};

class CInotifyMonitor : private boost::noncopyable {
public:
    // Opens the inotify descriptor (non-blocking) and the wake-up descriptor (an eventfd, count
    // 0, non-blocking). Failures, posix::errno_exc_t: "[InotifyMonitor] Failed to initialize
    // inotify", "[InotifyMonitor] Failed to set nonblocking flag for inotify descriptor",
    // "[InotifyMonitor] Failed to create descriptor for unblocking"; nothing stays open.
    CInotifyMonitor();
    // Stops a running thread (warning "[InotifyMonitor] Thread is still working. Stopping."),
    // waits for it and closes both descriptors; failures are logged, never thrown.
    ~CInotifyMonitor();

    // inotify_add_watch; the watch descriptor. Failure: posix::errno_exc_t "[InotifyMonitor]
    // Failed to add watch to event monitor".
    int32_t AddWatch(const std::string& path, uint32_t mask);
    // inotify_rm_watch. Failure: posix::errno_exc_t "[InotifyMonitor] Failed to remove watch from
    // event monitor" (EINVAL for an unknown watch).
    void RemoveWatch(int32_t watch_descriptor);

    // Starts the polling thread with `handler`. While a thread runs: exc::runtime_exc_t
    // "[InotifyMonitor] Can't start filesystem event monitor: already in work.".
    void Start(const boost::shared_ptr<inotify_event_handler_t>& handler);
    // Logs "[InotifyMonitor] Received stop command.", wakes the running thread and joins it
    // (21 days at most); without one only warns "[InotifyMonitor] Can't execute stop command:
    // thread is not working.".
    void Stop();
    // Whether a polling thread runs.
    bool IsRunning() const;

private:
    // The polling thread's body.
    void Run();
    // Hands every record the descriptor has to the handler.
    void PollOnce();
    // Marks a stop as requested and wakes the polling thread. Failure: posix::errno_exc_t
    // "[InotifyMonitor] Failed to write to file descriptor in order to unblock working polling
    // thread".
    void Unblock();

    mutable std::mutex mutex_;
    // Completed once a stop is requested; replaced by Start while no thread runs.
    boost::shared_ptr<synch::completion_port_t> stop_port_;
    boost::shared_ptr<inotify_event_handler_t> handler_;  // set by Start while no thread runs
    boost::shared_ptr<synch::thread_t> thread_;           // guarded by mutex_
    int inotify_fd_ = -1;
    int wake_fd_ = -1;
};

}  // namespace inotify
}  // namespace posix
