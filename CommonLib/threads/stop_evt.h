// synch::CStopEvt: the system's cancellation token. Signalled once with a message, it tells
// every subscribed completion port (completion_port.h) that its operation is to stop, and
// why: each port receives an exc::runtime_exc_t with the message and the trace event
// exc::terminated (4). The process-wide application stop event, "Application is shutting
// down.", ends the service and the supervisor; the Ctrl-C thread signals it.
//
//   auto port = boost::make_shared<synch::completion_port_t>();
//   auto stopped = boost::make_shared<synch::CWaitAnyEvent>();
//   port->attach_error_sink(stopped);
//   synch::GetAppStopEvt().Subscribe(port);
//   while (!stopped->Wait(1000)) { ... }        // until Signal
//   port->rethrow_error();                      // "Application is shutting down."
//
// A long operation may instead test IsSignalled now and then, or poll the descriptor of
// GetWaitableEvent, which becomes readable when the event is signalled.
//
// Thread-safety: any thread may call any operation. Lock order: the stop event's mutex
// before a port's mutex, never the reverse. Signal notifies the ports after releasing its
// lock; Subscribe notifies a port of an event already signalled under its lock, so that
// port's sinks must not call back into the same stop event. Not copyable.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/posix_waitable_manual_event.h"

namespace synch {

class CStopEvt : private boost::noncopyable {
public:
    // Unsignalled, with `message`, a new unset waitable event and no subscribers. A failure
    // to create the waitable event's pipe propagates (posix::errno_exc_t "Failed to create
    // pipe instance.").
    explicit CStopEvt(const std::string& message);
    // The message "Operation is terminated.".
    CStopEvt();
    // Releases the subscribers, the waitable event and the message.
    ~CStopEvt();

    // Keeps `port` (one entry per port, keyed by its address) until Unsubscribe or the end of
    // the stop event. When the event is signalled already, the port gets an exc::runtime_exc_t
    // with the current message (no trace event) before Subscribe returns.
    void Subscribe(const boost::shared_ptr<i_completion_port>& port);
    // Removes the port's entry; nothing when there is none.
    void Unsubscribe(const boost::shared_ptr<i_completion_port>& port);

    // Replaces the message, sets the flag and the waitable event, then stores into every
    // subscribed port, in ascending order of address, an exc::runtime_exc_t with the message
    // and the trace event 4. A second Signal notifies the ports again. An exception from a
    // port leaves Signal; the later ports are not notified, the flag stays set.
    void Signal(const std::string& message);
    // The same with the current message.
    void Signal();

    // The flag, read without the lock.
    bool IsSignalled() const;
    // A copy of the message.
    std::string GetMessage() const;
    const boost::shared_ptr<posix::CPosixWaitableManualEvent>& GetWaitableEvent() const { return waitable_; }
    // Clears the flag only: the message, the waitable event (still set) and the subscribers stay.
    void Reset();

private:
    mutable boost::mutex mutex_;
    std::atomic<bool> stopped_{false};  // written under mutex_
    std::string message_;               // guarded by mutex_
    const boost::shared_ptr<posix::CPosixWaitableManualEvent> waitable_;
    std::map<i_completion_port*, boost::shared_ptr<i_completion_port>> subscribers_;  // guarded by mutex_
};

// The process-wide stop event "Application is shutting down.", created by the first call
// (thread-safe) and destroyed at exit.
CStopEvt& GetAppStopEvt();
// The process-wide stop event "Job is being terminated.", likewise.
CStopEvt& GetJobStopEvt();
// Creates the application stop event, then the job stop event, where not yet created.
void InitGlobalStopEvts();

}  // namespace synch
