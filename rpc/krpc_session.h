// kavorrpc::IKRpcSession: one served connection of the kRPC transport. The client processor
// thread calls Run right after the factory made the session; the client processor's destructor
// calls Stop (from another thread, possibly while Run is blocked in a read) before it joins. The
// server's stop calls FinishCurrentCall first, so that a call in progress may still answer.
#pragma once

#include <chrono>

#include <boost/shared_ptr.hpp>

namespace kavorrpc {

class IKRpcSession {
public:
    using ptr_t = boost::shared_ptr<IKRpcSession>;

    virtual ~IKRpcSession();
    // Serves the connection until it ends; failures leave as exceptions.
    virtual void Run() = 0;
    // Breaks a running Run (closing the connection makes its blocked read fail).
    virtual void Stop() = 0;
    // From another thread, before Stop: the session takes no new call, and this returns once no
    // call is in progress (at once between calls) or at `deadline`, whichever comes first. A
    // session without calls of its own (the default) returns at once.
    virtual void FinishCurrentCall(std::chrono::steady_clock::time_point deadline);
};

}  // namespace kavorrpc
