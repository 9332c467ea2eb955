// kavorrpc::IKRpcSession: one served connection of the kRPC transport. The client processor
// thread calls Run right after the factory made the session; the client processor's destructor
// calls Stop (from another thread, possibly while Run is blocked in a read) before it joins.
#pragma once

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
};

}  // namespace kavorrpc
