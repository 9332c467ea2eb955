#include "rpc/client_connection.h"

#include <string>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/streams/ack_codes.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/buffered_bin_stream.h"
#include "CommonLib/streams/exact_transfer.h"
#include "network/endpoint_connect.h"
#include "network/local_connection.h"
#include "network/net_section.h"
#include "network/reconnect/reconnectable_io_dev.h"
#include "network/shutdownable_socket.h"
#include "network/socket_dev.h"
#include "network/tcp_io_dev_exc_wrap.h"
#include "network/throttled_io_dev.h"
#include "rpc/connecter.h"
#include "rpc/detail/wire_words.h"
#include "rpc/session_types.h"

namespace kavorrpc {

int32_t ConnectFlagsOf(int connection_type) {
    switch (connection_type) {
        case kConnectionTypeFlagged:
            return 1;
        case kConnectionTypeConcurrent:
            return io::net::kConcurrentConnect;
        default:
            return 0;
    }
}

SClientConnection OpenClientConnection(const io_context_ptr_t& context,
                                       const STargetEndpoint::list_t& targets,
                                       const throttling_ctx_ptr_t& throttling, const preparer_ptr_t& preparer,
                                       const guid::guid_t& session_type, const reconnect_ctx_ptr_t& reconnect,
                                       int connection_type) {
    SClientConnection record;
    const auto connecter = boost::make_shared<CConnecter>(context, targets, preparer, session_type,
                                                          ConnectFlagsOf(connection_type));
    const guid::guid_t connection_id = guid::guid_t::Create();
    record.device = connecter->Connect(connection_id, false);
    record.connected_target = connecter->GetConnectedTarget();
    record.connection_type = connection_type;
    record.peer_in_this_process = CCommonLibCtx::Instance()->IsTransportConnectionIdRegistered(connection_id);
    if (ConnectToPipe(record, connection_id, connection_type)) {
        return record;
    }
    ExchangeReservedValue(record.device);
    if (connection_type == kConnectionTypeReportedAsPlain) {
        record.connection_type = 0;
    }
    const auto reconnecter = boost::make_shared<CReconnecter>(connecter, connection_id, reconnect);
    record.device = MakeReconnectable(record.device, reconnecter, reconnect);
    record.device = boost::make_shared<io::CThrottledIoDev>(record.device, throttling);
    return record;
}

boost::shared_ptr<io::io_dev_t> OpenClientDevice(
    const io_context_ptr_t& context, const STargetEndpoint::list_t& targets,
    STargetEndpoint& connected_target, const throttling_ctx_ptr_t& throttling, const preparer_ptr_t& preparer,
    const guid::guid_t& session_type, const reconnect_ctx_ptr_t& reconnect, int connection_type,
    int& final_connection_type) {
    SClientConnection record = OpenClientConnection(context, targets, throttling, preparer, session_type,
                                                    reconnect, connection_type);
    connected_target = record.connected_target;
    final_connection_type = record.connection_type;
    return record.device;
}

boost::shared_ptr<io::io_dev_t> ConnectToEndpoint(const io_context_ptr_t& context,
                                                  const STargetEndpoint& target,
                                                  const throttling_ctx_ptr_t& throttling,
                                                  const preparer_ptr_t& preparer,
                                                  const reconnect_ctx_ptr_t& reconnect, int connection_type) {
    STargetEndpoint connected;
    int final_type = 0;
    return OpenClientDevice(context, STargetEndpoint::list_t{target}, connected, throttling, preparer,
                            MtlSessionType(), reconnect, connection_type, final_type);
}

void ExchangeReservedValue(const boost::shared_ptr<io::io_dev_t>& device) {
    io::binary_stream_tt stream(device);
    detail::write_u32(stream, 0);
    uint8_t ignored[4];
    io::read_exact(stream, ignored, sizeof ignored);
}

void SendReconnectOptions(const boost::shared_ptr<io::io_dev_t>& device,
                          const boost::shared_ptr<io::CNetworkReconnectOptions>& options) {
    logging::trace_t trace(!options->IsEnabled(), io::net::net_section(),
                           format_message("Sending reconnect options: %1.", options->ToString()));
    io::buffered_bin_stream_tt stream(device);
    options->Serialize(stream);
    stream.flush();
    ReceiveAck(stream);
    trace.close();
}

boost::shared_ptr<io::io_dev_t> MakeReconnectable(const boost::shared_ptr<io::io_dev_t>& device,
                                                  const boost::shared_ptr<CReconnecter>& reconnecter,
                                                  const reconnect_ctx_ptr_t& reconnect) {
    // One consistent copy: what the frame said and what is done next must agree, even while
    // another thread changes the context's options.
    const auto options = io::CNetworkReconnectOptions::Clone(reconnect->GetOptions());
    SendReconnectOptions(device, options);
    if (!options->IsEnabled()) {
        return device;
    }
    WaitAcknowledge(device);
    return boost::make_shared<alglib::reconnect::reconnectable_io_dev_t>(
        device, reconnecter, reconnect, reconnecter->GetConnectionId().ToAString());
}

bool ConnectToPipe(SClientConnection& record, const guid::guid_t& connection_id, int connection_type) {
    if (connection_type != kConnectionTypePipe) {
        return false;
    }
    io::net::net_section().message("Connecting to pipe: [%1]", connection_id);
    const std::string path = posix::MakeLocalSocketPath(connection_id.ToWString());
    boost::shared_ptr<io::io_dev_t> local =
        posix::OpenLocalConnectionAsClient(path, posix::kLocalConnectionTimeoutMs);
    record.device = boost::make_shared<api::tcp_io_dev_exc_wrap_t>(std::move(local));
    return true;
}

void UnregisterTransportConnection(const guid::guid_t& connection_id) {
    CCommonLibCtx::Instance()->UnregisterTransportConnectionId(connection_id);
}

boost::shared_ptr<io::CShutdownableSocket> MakeShutdownableSocket(
    boost::shared_ptr<io::socket_dev_t> device) {
    return boost::make_shared<io::CShutdownableSocket>(std::move(device));
}

}  // namespace kavorrpc
