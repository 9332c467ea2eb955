// io::CNetworkReconnectGlobalState: what all reconnectable connections of one owner share (a kRPC
// server, or the backup-server client process-wide): a stop event that switches reconnection off
// for everybody ("Network reconnection is disabled."), a failure port that the reconnection stop
// event and the application stop event both fill, and an optional gate that admits reconnects
// only while some activation handle is alive:
//
//   auto state = boost::make_shared<io::CNetworkReconnectGlobalState>();
//   state->RestrictReconnects();
//   auto active = state->CreateActivationHandle();   // "Remote agent reconnection policy is active."
//   if (state->WaitFor(5000)) reconnect();           // true at once while a handle lives
//   state->GetStopEvent()->Signal();                 // every waiter throws from now on
//
// Once a stop event has been signalled the state has failed for good: a restricted WaitFor and
// ThrowIfFailed throw its error. Thread-safety: any thread may call any operation; the internal
// state's mutex guards the count and the flags and is held by WaitFor except while it waits.
// A stop signalled during a WaitFor wakes it through the failure port's sink, which notifies
// without that mutex: such a waiter may sleep out its time-out before it sees the stop.
#pragma once

#include <cstdint>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/disposable_obj.h"
#include "CommonLib/threads/stop_evt.h"
#include "CommonLib/threads/stop_evt_subscription.h"

namespace io {

class CNetworkReconnectGlobalState : private boost::noncopyable {
public:
    struct SInternalState {
        boost::mutex mutex;
        boost::shared_ptr<boost::condition_variable> condition;
        bool reconnects_active = false;  // activation_count > 0
        int32_t activation_count = 0;
        bool reconnects_restricted = false;
    };

    class CActivationHandle : public dispose::disposable_obj_t, private boost::noncopyable {
    public:
        // Counts one activation, wakes the waiters and logs "Remote agent reconnection policy is
        // active." on the general section.
        explicit CActivationHandle(boost::shared_ptr<SInternalState> state);
        // Calls Dispose.
        ~CActivationHandle() override;
        // Once: takes the activation back, wakes the waiters, warns "Network reconnects are
        // temporarily disabled." when none is left, and drops the state.
        void Dispose() override;

    private:
        boost::shared_ptr<SInternalState> state_;
    };

    // Subscribes the failure port to its own stop event and to "Application is shutting down.".
    CNetworkReconnectGlobalState();
    // Unsubscribes from the application stop event (a failure is logged), then from its own.
    ~CNetworkReconnectGlobalState();

    const boost::shared_ptr<synch::CStopEvt>& GetStopEvent() const { return stop_event_; }
    // Rethrows the failure port's error with the trace line "Global network reconnection state is
    // set to failed.".
    void ThrowIfFailed();
    // Unrestricted: true at once. Restricted: true as soon as an activation handle lives, false
    // when none appeared within `ms`; the failure port's error is rethrown as it is.
    bool WaitFor(uint32_t ms);
    // From now on WaitFor waits for an activation; wakes nobody.
    void RestrictReconnects();
    boost::shared_ptr<CActivationHandle> CreateActivationHandle();

private:
    const boost::shared_ptr<SInternalState> state_;
    const boost::shared_ptr<synch::CStopEvt> stop_event_;
    const boost::shared_ptr<synch::completion_port_t> failure_port_;
    synch::CStopEvtSubscription subscription_;
};

}  // namespace io
