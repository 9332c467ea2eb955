// kavorrpc::server::IConnectionForwarder: a component of the process that takes over accepted
// kRPC connections named by a target id. A client asks for it with the forward session type; the
// client processor acknowledges and hands the socket over (connection_forwarder_map.h):
//
//   class relay_t : public kavorrpc::server::IConnectionForwarder {
//       void Forward(const boost::shared_ptr<api::CSocketIP>& socket) override { queue_.push(socket); }
//   };
//
// Forward runs on the client processor's thread, without any lock of the registry; what the
// client sends after the acknowledgement is the forwarder's business.
#pragma once

#include <boost/shared_ptr.hpp>

namespace api {
class CSocketIP;
}  // namespace api

namespace kavorrpc {
namespace server {

class IConnectionForwarder {
public:
    using ptr_t = boost::shared_ptr<IConnectionForwarder>;

    virtual ~IConnectionForwarder();
    // Takes over an accepted, still open connection.
    virtual void Forward(const boost::shared_ptr<api::CSocketIP>& socket) = 0;
};

}  // namespace server
}  // namespace kavorrpc
