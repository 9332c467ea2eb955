// synch::CWaitAnyEvent: a trigger sink (trigger_sink.h) that mirrors the state of the
// triggers it is attached to into a manual-reset event, so that a thread can wait for a port
// with a time-out. The service waits for the application stop event through one:
//
//   auto port = boost::make_shared<synch::completion_port_t>();
//   auto stopped = boost::make_shared<synch::CWaitAnyEvent>();
//   port->attach_error_sink(stopped);        // reset at once: the port has no error yet
//   synch::GetAppStopEvt().Subscribe(port);
//   while (!stopped->Wait(1000)) { ... }
//
// Thread-safety: any thread may wait while a trigger calls OnTriggered (under the trigger's
// lock; it takes only the event's lock). Held by boost::shared_ptr.
#pragma once

#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/posix_manual_reset_event.h"
#include "CommonLib/threads/trigger_sink.h"

namespace synch {

class CWaitAnyEvent : public trigger_sink_t {
public:
    // Its own event, unset.
    CWaitAnyEvent();
    // Over `event`, which others may also wait on or set.
    explicit CWaitAnyEvent(boost::shared_ptr<posix::posix_manual_reset_event_t> event);

    // Sets the event for true, resets it for false.
    void OnTriggered(bool state) override;
    // True when the event is set within `timeout_ms` (negative: 21 days at most). The wait
    // does not reset it: once set, every later wait returns true at once.
    bool Wait(int timeout_ms);

    const boost::shared_ptr<posix::posix_manual_reset_event_t>& GetEvent() const { return event_; }

private:
    boost::shared_ptr<posix::posix_manual_reset_event_t> event_;
};

}  // namespace synch
