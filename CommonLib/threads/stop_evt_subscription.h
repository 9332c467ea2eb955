// Scope objects that subscribe a completion port to stop events for their lifetime, so a
// cancellable wait stops when the stop event is signalled:
//
//   auto port = boost::make_shared<synch::completion_port_t>();
//   synch::CStopEvtSubscription subscription(port, stop_event);   // throws when signalled already
//   ... wait on a sink of the port ...
//
// Both constructors end with the port's rethrow_error: constructing a subscription on a stop
// event that is signalled already (or with a port that holds an error) throws that error.
// When a constructor throws, the port stays subscribed until it is unsubscribed elsewhere or
// the stop event ends. Each object belongs to one thread.
#pragma once

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/stop_evt.h"

namespace synch {

class CStopEvtSubscription : private boost::noncopyable {
public:
    // Subscribes `port` to the calling thread's registered stop event (stop_evt_collection.h),
    // when it has one.
    explicit CStopEvtSubscription(boost::shared_ptr<i_completion_port> port);
    // Subscribes `port` to `stop_event` when that is not empty.
    CStopEvtSubscription(boost::shared_ptr<i_completion_port> port, boost::shared_ptr<CStopEvt> stop_event);
    // Unsubscribes; a std::exception is logged as an error on the general section under
    // "At ~CStopEvtSubscription." and swallowed.
    ~CStopEvtSubscription();

private:
    boost::shared_ptr<i_completion_port> port_;
    boost::shared_ptr<CStopEvt> stop_event_;
};

class CAllStopEvtsSubscription : private boost::noncopyable {
public:
    // Subscribes `port` to the application stop event, the job stop event and the calling
    // thread's registered stop event (when it has one), in this order.
    explicit CAllStopEvtsSubscription(boost::shared_ptr<i_completion_port> port);
    // Unsubscribes in the reverse order; a std::exception is logged as an error on the
    // general section under "At ~CAllStopEvtsSubscription." and swallowed.
    ~CAllStopEvtsSubscription();

private:
    boost::shared_ptr<CStopEvt> thread_stop_event_;
    boost::shared_ptr<i_completion_port> port_;
};

}  // namespace synch
