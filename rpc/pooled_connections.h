// Pooled transport connections: a kRPC client opens several connections at once for one logical
// session and hands them to a connections pool of the common-library context, where the server
// side of the same session finds them. Each is a transport connection (kind 0, "transport",
// TransportSessionType) or, when traffic control is on (the agent option EnableTrafficControl),
// one more of kind 1 ("traffic control", TrafficControlSessionType):
//
//   kavorrpc::OpenPooledConnections(pool_id, 3, context, targets, throttling, nullptr, reconnect, 0);
//
// Bytes on the wire after the header's acknowledge (connecter.h), integers little-endian:
//   → u32 pool id, ← acknowledge; → u32 0, ← u32 (ignored);
//   → "reco" frame, ← acknowledge, ← acknowledge when reconnects are enabled;
//   ← acknowledge of the push into the server's pool, read when the device is pushed here.
// Each device is a throttled device over a reconnectable channel (reconnects enabled) or over the
// TCP socket device, as client_connection.h builds them. Log lines go to "cli".
//
// Failures: an unknown pool id before any connection ("Unable to find connections pool by id:
// <id>."); a failure while connecting ends the call before anything is pushed (the connections
// made so far are released); a failed push gets the trace line "Failed to push connection into
// pool. Connection id: [<id>]. Connection type: [<kind name>]." and leaves in the pool every
// device added so far, the failed one included (it is added before its acknowledge is read).
// Nothing is kept between calls; any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"
#include "CommonLib/text/guid.h"
#include "rpc/client_connection.h"

namespace io {
class io_dev_pool_t;
}  // namespace io

namespace kavorrpc {

// Devices by connection id, in ascending id order.
using connection_map_t = std::map<guid::guid_t, boost::shared_ptr<io::io_dev_t>>;

// `count` transport connections and, with traffic control on, one traffic-control connection,
// pushed into the pool `pool_id` of the common-library context in that order of kinds ("Traffic
// control option is disabled." on "cli" when it is off).
void OpenPooledConnections(int pool_id, size_t count, const io_context_ptr_t& context,
                           const STargetEndpoint::list_t& targets, const throttling_ctx_ptr_t& throttling,
                           const preparer_ptr_t& preparer, const reconnect_ctx_ptr_t& reconnect,
                           int connection_type);
// `count` connections of one session type into `connections` under their new ids ("Creating new
// connection: <id>. Connection type: <kind name>. Pool Id: <pool id>" and "Waiting acknowledge for
// connection ('<id>')." on "cli"). The connection type gives the connecter flags only (no pipe).
void CreatePooledConnections(int pool_id, connection_map_t& connections, size_t count,
                             const io_context_ptr_t& context, const STargetEndpoint::list_t& targets,
                             const throttling_ctx_ptr_t& throttling, const guid::guid_t& session_type,
                             const std::string& kind_name, const preparer_ptr_t& preparer,
                             const reconnect_ctx_ptr_t& reconnect, int connection_type);
// PushConnectionIntoPool for every entry, in ascending id order.
void PushConnectionsIntoPool(const boost::shared_ptr<io::io_dev_pool_t>& pool,
                             const connection_map_t& connections, int kind);
// Adds the device (or its owner's wrapping of it, connections_pool_owner.h) to the pool under the
// id with the kind, then receives the server's acknowledge of the push.
void PushConnectionIntoPool(const boost::shared_ptr<io::io_dev_pool_t>& pool,
                            const boost::shared_ptr<io::io_dev_t>& device, const guid::guid_t& connection_id,
                            int kind);

}  // namespace kavorrpc
