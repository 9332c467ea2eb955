// kavorrpc::server::listener::IKRpcPortListener: a listener that accepts the kRPC server's
// connections into the accept queue it shares with the server. The server stops each of its
// listeners when it goes; a stopped listener has cancelled the queue.
#pragma once

#include <boost/shared_ptr.hpp>

namespace kavorrpc {
namespace server {
namespace listener {

class IKRpcPortListener {
public:
    using ptr_t = boost::shared_ptr<IKRpcPortListener>;

    virtual ~IKRpcPortListener();
    // Ends the accepting and waits for it; only the first call does anything.
    virtual void Stop() = 0;
};

}  // namespace listener
}  // namespace server
}  // namespace kavorrpc
