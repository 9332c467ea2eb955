#include "rpc/connecter.h"

#include <utility>
#include <vector>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/trace_info.h"
#include "CommonLib/streams/ack_codes.h"
#include "CommonLib/streams/binary_stream.h"
#include "network/network_endpoint.h"
#include "network/sock_addr.h"
#include "network/socket_dev.h"
#include "rpc/detail/wire_words.h"
#include "rpc/session_types.h"

namespace kavorrpc {

IConnectionPreparer::~IConnectionPreparer() = default;

IConnecter::~IConnecter() = default;

CConnecter::CConnecter(context_ptr_t context, STargetEndpoint::list_t targets,
                       boost::shared_ptr<IConnectionPreparer> preparer, const guid::guid_t& session_type,
                       int32_t connect_flags)
    : context_(std::move(context)),
      targets_(std::move(targets)),
      preparer_(std::move(preparer)),
      session_type_(session_type),
      connect_flags_(connect_flags) {}

CConnecter::CConnecter(context_ptr_t context, const STargetEndpoint& target,
                       boost::shared_ptr<IConnectionPreparer> preparer, const guid::guid_t& session_type)
    : CConnecter(std::move(context), STargetEndpoint::list_t{target}, std::move(preparer), session_type, 0) {}

boost::shared_ptr<io::io_dev_t> CConnecter::Connect(const guid::guid_t& connection_id, bool reattach) {
    boost::shared_ptr<io::socket_dev_t> device;
    try {
        std::vector<io::net::CNetworkEndpoint> endpoints;
        endpoints.reserve(targets_.size());
        for (const auto& target : targets_) {
            endpoints.push_back(target.endpoint);
        }
        io::net::CNetworkEndpoint reached;
        device = io::socket_dev_t::Connect(context_, endpoints, reached,
                                           static_cast<uint8_t>(connect_flags_ & 0xFF));
        connected_target_ = STargetEndpoint::FindAndMoveToFront(targets_, reached);
    } catch (const std::exception& e) {
        exc::trace_info_t info;
        info.add_event(exc::connection_failure);
        exc::rethrow_with_trace("Failed to connect to target endpoint.", e, info);
    }

    const auto socket = device->GetSocket();
    io::net::SetDefaultKeepAlive(*socket);
    io::socket_dev_t::SetNoDelay(socket, false);
    if (preparer_) {
        preparer_->Prepare(device);
    }

    io::binary_stream_tt stream(device);
    if (connected_target_.HasTargetId()) {
        try {
            detail::write_guid(*device, ForwardSessionType());
            detail::write_guid(stream, connected_target_.GetTargetId());
            ReceiveAck(stream);
        } catch (const std::exception& e) {
            exc::rethrow_with_trace("Failed to initialize shared socket connection", e);
        }
    }
    detail::write_guid(*device, session_type_);
    detail::write_guid(stream, connection_id);
    detail::write_u32(stream, reattach ? 1 : 0);
    ReceiveAck(stream);
    return device;
}

}  // namespace kavorrpc
