// The client side of kRPC connections: connect to one of a list of target endpoints, send the
// connection header of the session type with a new connection id, and finish the set-up the
// server expects, so that the session asked for (an MTL session, for example) runs on the
// returned byte device:
//
//   auto device = kavorrpc::ConnectToEndpoint(boost::make_shared<boost::asio::io_context>(),
//                                             kavorrpc::STargetEndpoint::Parse("hqs:10006"),
//                                             boost::make_shared<io::CNetworkTrottlingCtx>(), nullptr,
//                                             reconnect_context, 0);
//
// Bytes on the wire after the header's acknowledge (integers little-endian; see connecter.h for
// the header and the forward prelude), for every connection type but 3:
//   → u32 0, ← u32 (ignored)                           the reserved exchange
//   → "reco" frame (8 bytes, 24 when enabled), ← acknowledge
//   ← acknowledge once more when reconnects are enabled (the server made the connection's
//     socket attacher)
// The device is then a throttled device (io::CThrottledIoDev, the caller's throttling context)
// over a reconnectable channel when reconnects are enabled, else over the TCP socket device.
//
// Connection types: 1 gives the connecter flag 1, 4 the concurrent connect to all endpoints
// (io::net::kConcurrentConnect); 2 is set up as 0 and reported as 0; 3 switches to the local
// connection named after the connection id ("/tmp/<braced id>") and sends nothing more over TCP:
// the device is then the TCP exception wrapper over the local connection, and the TCP connection
// goes. Any other value is set up as 0 and reported as it is.
//
// Failures propagate: the connecter's (connecter.h), a negative acknowledge as the server's
// exc::CRemoteExc, short transfers with the exact-transfer texts; the partly built devices are
// released, which closes the socket. Nothing is retried here, no state is kept, and any thread
// may open connections at the same time.
#pragma once

#include <cstdint>

#include <boost/asio/io_context.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"
#include "CommonLib/text/guid.h"
#include "network/network_reconnect_ctx.h"
#include "network/network_reconnect_options.h"
#include "network/network_trottling_ctx.h"
#include "rpc/connection_preparer.h"
#include "rpc/reconnecter.h"
#include "rpc/target_endpoint.h"

namespace io {
class CShutdownableSocket;
class socket_dev_t;
}  // namespace io

namespace kavorrpc {

using io_context_ptr_t = boost::shared_ptr<boost::asio::io_context>;
using throttling_ctx_ptr_t = boost::shared_ptr<io::CNetworkTrottlingCtx>;
using preparer_ptr_t = boost::shared_ptr<IConnectionPreparer>;
using reconnect_ctx_ptr_t = boost::shared_ptr<io::CNetworkReconnectCtx>;

// The connection types with a meaning of their own (see the file comment).
constexpr int kConnectionTypeFlagged = 1;
constexpr int kConnectionTypeReportedAsPlain = 2;
constexpr int kConnectionTypePipe = 3;
constexpr int kConnectionTypeConcurrent = 4;

struct SClientConnection {
    boost::shared_ptr<io::io_dev_t> device;
    STargetEndpoint connected_target;
    int32_t connection_type = 0;
    // The connection id was registered as a transport connection of this very process when the
    // header was acknowledged: the server side of this process took the connection.
    bool peer_in_this_process = false;
};

// The connecter flags of a connection type: 1 for 1, io::net::kConcurrentConnect for 4, else 0.
int32_t ConnectFlagsOf(int connection_type);

// The set-up of one connection (see the file comment).
SClientConnection OpenClientConnection(const io_context_ptr_t& context,
                                       const STargetEndpoint::list_t& targets,
                                       const throttling_ctx_ptr_t& throttling, const preparer_ptr_t& preparer,
                                       const guid::guid_t& session_type, const reconnect_ctx_ptr_t& reconnect,
                                       int connection_type);
// OpenClientConnection's device; its connected target and connection type go to the out
// arguments.
boost::shared_ptr<io::io_dev_t> OpenClientDevice(
    const io_context_ptr_t& context, const STargetEndpoint::list_t& targets,
    STargetEndpoint& connected_target, const throttling_ctx_ptr_t& throttling, const preparer_ptr_t& preparer,
    const guid::guid_t& session_type, const reconnect_ctx_ptr_t& reconnect, int connection_type,
    int& final_connection_type);
// An MTL session's connection to the one target.
boost::shared_ptr<io::io_dev_t> ConnectToEndpoint(const io_context_ptr_t& context,
                                                  const STargetEndpoint& target,
                                                  const throttling_ctx_ptr_t& throttling,
                                                  const preparer_ptr_t& preparer,
                                                  const reconnect_ctx_ptr_t& reconnect, int connection_type);

// ---- The steps, shared with the pooled connections --------------------------------------------

// The reserved exchange: u32 0 out, then one read of a u32, whose value is ignored. A read of
// another count: "Failed to retrieve value from the binary stream: received less bytes (<n>) than
// expected (4).".
void ExchangeReservedValue(const boost::shared_ptr<io::io_dev_t>& device);
// The "reco" frame through a buffered stream, flushed, and its acknowledge, inside the trace
// "Sending reconnect options: <options>." on "net" (quiet when the options are disabled, so only
// an enabled failure writes its " Failed." line).
void SendReconnectOptions(const boost::shared_ptr<io::io_dev_t>& device,
                          const boost::shared_ptr<io::CNetworkReconnectOptions>& options);
// SendReconnectOptions with the context's options as they are now; disabled: the device as it
// is. Enabled: the second acknowledge, then a reconnectable channel over the device with the
// reconnecter, named by the braced connection id.
boost::shared_ptr<io::io_dev_t> MakeReconnectable(const boost::shared_ptr<io::io_dev_t>& device,
                                                  const boost::shared_ptr<CReconnecter>& reconnecter,
                                                  const reconnect_ctx_ptr_t& reconnect);
// For connection type 3: "Connecting to pipe: [<id>]" on "net", the local connection named after
// the id as the record's device (waiting up to 21 days for the server's side), wrapped in the TCP
// exception wrapper; true. Any other type: nothing, false.
bool ConnectToPipe(SClientConnection& record, const guid::guid_t& connection_id, int connection_type);

// CCommonLibCtx's UnregisterTransportConnectionId.
void UnregisterTransportConnection(const guid::guid_t& connection_id);
// A new graceful-shutdown device over the socket device.
boost::shared_ptr<io::CShutdownableSocket> MakeShutdownableSocket(boost::shared_ptr<io::socket_dev_t> device);

}  // namespace kavorrpc
