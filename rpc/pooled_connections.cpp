/*
 * Dials a batch of connections, completes each one's set-up exchange with the server, and only
 * then hands them to a pool. OpenPooledConnections drives the work: CreatePooledConnections fills
 * a local map per kind, and PushConnectionsIntoPool empties nothing but shares those devices with
 * the pool one by one. A pool may carry an owner that wraps devices on their way in; it travels as
 * a type-erased pointer whose deleter lets this code find it again. The order of reads and writes
 * on each device is the wire protocol, so steps can't be swapped.
 */
#include "rpc/pooled_connections.h"

#include <boost/make_shared.hpp>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/streams/ack_codes.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/io_dev_pool.h"
#include "network/throttled_io_dev.h"
#include "rpc/connecter.h"
#include "rpc/connections_pool_owner.h"
#include "rpc/detail/wire_words.h"
#include "rpc/reconnecter.h"
#include "rpc/session_types.h"

namespace kavorrpc {

namespace {

// The deleter of a pool's owner pointer made here: it keeps the owner, and its type is how
// ConnectionsPoolOwnerOf recognises such a pointer.
struct owner_keeper_t {
    boost::shared_ptr<IConnectionsPoolOwner> owner;
    // Resetting here lets the owner go with the last strong pointer; the deleter itself lives on
    // in the control block while weak pointers remain.
    void operator()(void*) { owner.reset(); }
};

}  // namespace

IConnectionsPoolOwner::~IConnectionsPoolOwner() = default;

boost::shared_ptr<void> MakeConnectionsPoolOwner(const boost::shared_ptr<IConnectionsPoolOwner>& owner) {
    if (!owner) {
        return {};
    }
    // The raw pointer is only an address: the copy of `owner` inside the deleter is what keeps the
    // object alive.
    return boost::shared_ptr<void>(owner.get(), owner_keeper_t{owner});
}

boost::shared_ptr<IConnectionsPoolOwner> ConnectionsPoolOwnerOf(const io::io_dev_pool_t& pool) {
    const boost::shared_ptr<void> owner = pool.get_owner();
    // Null for an empty pointer and for one made with another deleter, so a pool with a foreign
    // owner counts as having none. The local `owner` keeps the deleter alive while it is read.
    const auto* keeper = boost::get_deleter<owner_keeper_t>(owner);
    return keeper == nullptr ? boost::shared_ptr<IConnectionsPoolOwner>() : keeper->owner;
}

void OpenPooledConnections(int pool_id, size_t count, const io_context_ptr_t& context,
                           const STargetEndpoint::list_t& targets, const throttling_ctx_ptr_t& throttling,
                           const preparer_ptr_t& preparer, const reconnect_ctx_ptr_t& reconnect,
                           int connection_type) {
    const auto pool = CCommonLibCtx::Instance()->GetConnectionsPool(static_cast<uint32_t>(pool_id));
    connection_map_t transport;
    CreatePooledConnections(pool_id, transport, count, context, targets, throttling, TransportSessionType(),
                            io::io_dev_pool_t::get_kind_name(io::io_dev_pool_t::kTransport), preparer,
                            reconnect, connection_type);
    connection_map_t traffic_control;
    if (CAgentOptions::Instance().GetEnableTrafficControl()) {
        CreatePooledConnections(pool_id, traffic_control, 1, context, targets, throttling,
                                TrafficControlSessionType(),
                                io::io_dev_pool_t::get_kind_name(io::io_dev_pool_t::kTrafficControl),
                                preparer, reconnect, connection_type);
    } else {
        logging::cli_section().message("Traffic control option is disabled.");
    }
    // Pushing starts only once both maps are complete. With a count of 3 and traffic control on,
    // four connections are up by now: three go in as transport, then one as traffic control.
    PushConnectionsIntoPool(pool, transport, io::io_dev_pool_t::kTransport);
    if (CAgentOptions::Instance().GetEnableTrafficControl()) {
        PushConnectionsIntoPool(pool, traffic_control, io::io_dev_pool_t::kTrafficControl);
    }
}

void CreatePooledConnections(int pool_id, connection_map_t& connections, size_t count,
                             const io_context_ptr_t& context, const STargetEndpoint::list_t& targets,
                             const throttling_ctx_ptr_t& throttling, const guid::guid_t& session_type,
                             const std::string& kind_name, const preparer_ptr_t& preparer,
                             const reconnect_ctx_ptr_t& reconnect, int connection_type) {
    logging::log_section_t& cli = logging::cli_section();
    for (size_t made = 0; made < count; ++made) {
        const guid::guid_t connection_id = guid::guid_t::Create();
        cli.message("Creating new connection: %1. Connection type: %2. Pool Id: %3", connection_id, kind_name,
                    pool_id);
        const auto connecter = boost::make_shared<CConnecter>(context, targets, preparer, session_type,
                                                              ConnectFlagsOf(connection_type));
        // False marks a first attach; CReconnecter passes true with the same id later.
        boost::shared_ptr<io::io_dev_t> device = connecter->Connect(connection_id, false);
        {
            // The stream is scoped to the pool id and its acknowledge; the next exchange works on
            // the device itself.
            io::binary_stream_tt stream(device);
            detail::write_u32(stream, static_cast<uint32_t>(pool_id));
            cli.message("Waiting acknowledge for connection ('%1').", connection_id);
            ReceiveAck(stream);
        }
        ExchangeReservedValue(device);
        // Sharing the connecter and the id is what lets a later dial reach the same server-side
        // connection.
        const auto reconnecter = boost::make_shared<CReconnecter>(connecter, connection_id, reconnect);
        device = MakeReconnectable(device, reconnecter, reconnect);
        // Throttling goes outermost, so it stays in place when the channel beneath changes its
        // socket.
        connections[connection_id] = boost::make_shared<io::CThrottledIoDev>(device, throttling);
    }
}

void PushConnectionsIntoPool(const boost::shared_ptr<io::io_dev_pool_t>& pool,
                             const connection_map_t& connections, int kind) {
    for (const auto& entry : connections) {
        PushConnectionIntoPool(pool, entry.second, entry.first, kind);
    }
}

void PushConnectionIntoPool(const boost::shared_ptr<io::io_dev_pool_t>& pool,
                            const boost::shared_ptr<io::io_dev_t>& device, const guid::guid_t& connection_id,
                            int kind) {
    try {
        const auto owner = ConnectionsPoolOwnerOf(*pool);
        const boost::shared_ptr<io::io_dev_t> pooled = owner ? owner->WrapPooledDevice(device) : device;
        // Added before the acknowledge is read, so a failure below doesn't take the device out
        // again.
        pool->add(connection_id, pooled, kind);
        const bool on_pushed = !owner || owner->AcknowledgeOnPushedDevice(pooled);
        // Without an owner both names are the same device. With one, its answer decides whether
        // the acknowledge is read from the bare device or through the wrapper.
        WaitAcknowledge(on_pushed ? device : pooled);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(
            "Failed to push connection into pool. Connection id: [%1]. Connection type: [%2].",
            connection_id.ToAString(), io::io_dev_pool_t::get_kind_name(kind), e);
    }
}

}  // namespace kavorrpc
