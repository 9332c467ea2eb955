// io::CNetworkReconnectCtx: the reconnect context of one connection: its own reconnect options and
// the global reconnect state it shares with the other connections of its owner. The reconnectable
// channel's engine reads the options and the stop event from it; the kRPC reconnecters ask it
// whether a reconnect may start now:
//
//   auto context = boost::make_shared<io::CNetworkReconnectCtx>(options, global_state);
//   if (!context->WaitAttemptInterval()) refuse();
//
// Both pointers are fixed at construction; the context itself takes no lock.
#pragma once

#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/stop_evt.h"
#include "network/network_reconnect_global_state.h"
#include "network/network_reconnect_options.h"

namespace io {

class CNetworkReconnectCtx {
public:
    CNetworkReconnectCtx(boost::shared_ptr<CNetworkReconnectOptions> options,
                         boost::shared_ptr<CNetworkReconnectGlobalState> global_state);

    const boost::shared_ptr<CNetworkReconnectOptions>& GetOptions() const { return options_; }
    // The global state's reconnection stop event.
    const boost::shared_ptr<synch::CStopEvt>& GetStopEvent() const { return global_state_->GetStopEvent(); }
    const boost::shared_ptr<CNetworkReconnectGlobalState>& GetGlobalState() const { return global_state_; }
    void ThrowIfFailed();
    // The global state's WaitFor with the attempt interval, which must fit 32 bits
    // (exc::CRuntimeExcWithStack "Unable to cast value from [%1] to [%2]. Value: [%3]" otherwise).
    bool WaitAttemptInterval();

private:
    const boost::shared_ptr<CNetworkReconnectOptions> options_;
    const boost::shared_ptr<CNetworkReconnectGlobalState> global_state_;
};

// A context with a global state of its own and disabled options.
boost::shared_ptr<CNetworkReconnectCtx> CreateDisabledReconnectCtx();

}  // namespace io
