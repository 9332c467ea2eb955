/*
 * Replaces a broken connection's socket by dialling again through the original connecter, and
 * tells failures worth another attempt from final ones by the event in their trace.
 * WaitAcknowledge also serves the pool push.
 */
#include "rpc/reconnecter.h"

#include <utility>

#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/trace_info.h"
#include "CommonLib/streams/ack_codes.h"
#include "CommonLib/streams/binary_stream.h"

namespace kavorrpc {

CReconnecter::CReconnecter(boost::shared_ptr<IConnecter> connecter, const guid::guid_t& connection_id,
                           boost::shared_ptr<io::CNetworkReconnectCtx> context)
    : connecter_(std::move(connecter)), connection_id_(connection_id), context_(std::move(context)) {}

boost::shared_ptr<io::io_dev_t> CReconnecter::Reconnect() {
    try {
        // Asked before dialling, so a refused attempt opens no connection. The event added to the
        // exception makes IsRecoverable accept it.
        if (!context_->WaitAttemptInterval()) {
            throw exc::runtime_exc_t("Reconnection is currently restricted.")
                .add_event(exc::connection_failure);
        }
        auto device = connecter_->Connect(connection_id_, true);
        // The device is handed over only after this acknowledge; if it fails, the local pointer
        // releases the new connection.
        WaitAcknowledge(device);
        return device;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to re-establish connection to [%1].",
                                connecter_->GetConnectedTarget().ToString(), e);
    }
}

bool CReconnecter::IsRecoverable(const std::exception& e) {
    return exc::has_trace_event(exc::connection_failure, e);
}

void WaitAcknowledge(const boost::shared_ptr<io::io_dev_t>& device) {
    io::binary_stream_tt stream(device);
    ReceiveAck(stream);
}

}  // namespace kavorrpc
