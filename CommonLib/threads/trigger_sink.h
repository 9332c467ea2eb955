// synch::trigger_sink_t: what a trigger (trigger.h) calls when its state changes. Waiters
// attach sinks to the triggers of a completion port (completion_port.h) or a queue and are
// woken through them: a condition-variable sink (condvar_trigger_sink.h) or an event sink
// (synch::CWaitAnyEvent, wait_any_event.h).
//
//   port->attach_error_sink(boost::make_shared<synch::CWaitAnyEvent>());
//
// Sinks are held by boost::shared_ptr; a trigger keeps every attached sink alive.
#pragma once

namespace synch {

class trigger_sink_t {
public:
    virtual ~trigger_sink_t() = default;
    // Called with the trigger's new state, under the trigger's lock (and the lock of the port
    // that owns the trigger), in the thread that changes it: a sink must not call back into
    // the same trigger or port. An exception leaves the trigger's set.
    virtual void OnTriggered(bool state) = 0;
};

}  // namespace synch
