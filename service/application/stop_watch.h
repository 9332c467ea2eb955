// stop_watch_t: how the supervisor and the service process learn of a stop request. It sets up
// signal handling (SIGINT, SIGTERM and SIGHUP signal the application stop event; SIGPIPE is
// logged and otherwise ignored, so a write to a gone peer fails with EPIPE instead of ending the
// process) and subscribes a completion port, whose sink is the wake-up event, to the stop event:
//
//   const stop_watch_t stop;            // first, while no other thread runs
//   while (!stop.wake().Wait(1000)) {}  // a stop request, also one made before, sets it
//
// The destructor unsubscribes and stops signal handling (the handlers stay). Main thread only.
#pragma once

#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/wait_any_event.h"

class stop_watch_t {
public:
    stop_watch_t();
    // A failure to stop the Ctrl-C thread is logged on "tpx" ("Failed to stop signal
    // handling"), never thrown.
    ~stop_watch_t();
    stop_watch_t(const stop_watch_t&) = delete;
    stop_watch_t& operator=(const stop_watch_t&) = delete;

    synch::CWaitAnyEvent& wake() const { return *wake_; }
    // Whether a stop has been requested (now or before); does not wait.
    bool requested() const { return wake_->Wait(0); }
    // Tells `sink` of a stop request too (at once when one was made before), on the thread that
    // made it: the sink must not block.
    void attach(const boost::shared_ptr<synch::trigger_sink_t>& sink) const {
        port_->attach_completion_sink(sink);
    }

private:
    boost::shared_ptr<synch::completion_port_t> port_;
    boost::shared_ptr<synch::CWaitAnyEvent> wake_;
};
