// kavorrpc::CConnecter: makes the TCP socket of a kRPC client connection: it connects to the
// first reachable of its target endpoints, sets the socket options, runs the connection
// preparer, and writes the connection header (after the forward prelude when the reached target
// has an id), each answered by the server with an acknowledge:
//
//   kavorrpc::CConnecter connecter(context, targets, nullptr, kavorrpc::MtlSessionType(), 0);
//   auto socket = connecter.Connect(connection_id, false);   // header acknowledged
//   connecter.GetConnectedTarget();                           // now first in its list too
//
// Wire form, client to server, GUIDs in the exchange layout, integers little-endian:
//   forward prelude (only for a target with an id): ForwardSessionType (16), target id (16);
//                    then one acknowledge
//   header:          session type (16), connection id (16), re-attach flag u32 (1 when a new
//                    socket re-attaches to an existing logical connection, else 0); then one
//                    acknowledge
//
// Failures: the TCP connect's gets the trace line "Failed to connect to target endpoint." and
// trace event 1 (a new attempt may cure it); the prelude's the trace line "Failed to initialize
// shared socket connection"; the header's and its acknowledge's pass unchanged (a negative
// acknowledge is the server's exc::CRemoteExc). A connecter is used by one thread at a time (the
// set-up, later the client's reconnect engine).
#pragma once

#include <cstdint>

#include <boost/asio/io_context.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"
#include "CommonLib/text/guid.h"
#include "rpc/connection_preparer.h"
#include "rpc/target_endpoint.h"

namespace kavorrpc {

class IConnecter {
public:
    virtual ~IConnecter();
    // A connected socket device whose header the server has acknowledged.
    virtual boost::shared_ptr<io::io_dev_t> Connect(const guid::guid_t& connection_id, bool reattach) = 0;
    // The target the last successful connect reached; empty before the first.
    virtual const STargetEndpoint& GetConnectedTarget() const = 0;
};

class CConnecter : public IConnecter {
public:
    using context_ptr_t = boost::shared_ptr<boost::asio::io_context>;

    // The low byte of `connect_flags` goes to the TCP connect (io::net::kConcurrentConnect: all
    // endpoints at once when there are several). `preparer` may be empty.
    CConnecter(context_ptr_t context, STargetEndpoint::list_t targets,
               boost::shared_ptr<IConnectionPreparer> preparer, const guid::guid_t& session_type,
               int32_t connect_flags);
    // One target, connect flags 0.
    CConnecter(context_ptr_t context, const STargetEndpoint& target,
               boost::shared_ptr<IConnectionPreparer> preparer, const guid::guid_t& session_type);

    // Every successful connect moves the reached target to the front of the list, so the next
    // connect tries it first.
    boost::shared_ptr<io::io_dev_t> Connect(const guid::guid_t& connection_id, bool reattach) override;
    const STargetEndpoint& GetConnectedTarget() const override { return connected_target_; }
    const STargetEndpoint::list_t& GetTargets() const { return targets_; }

private:
    const context_ptr_t context_;
    STargetEndpoint::list_t targets_;
    STargetEndpoint connected_target_;
    const boost::shared_ptr<IConnectionPreparer> preparer_;
    const guid::guid_t session_type_;
    const int32_t connect_flags_;
};

}  // namespace kavorrpc
