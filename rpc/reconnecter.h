// kavorrpc::CReconnecter: the client side's reconnector of a kRPC connection's reconnectable
// channel (network/io_dev_reconnector.h). When the channel breaks, its engine asks for a new
// socket; the reconnecter dials through the connecter that made the first one, with the same
// connection id and the re-attach flag set, and waits for the server's second acknowledge, which
// the server's socket attacher sends once the waiting channel has taken the socket:
//
//   auto reconnecter = boost::make_shared<kavorrpc::CReconnecter>(connecter, connection_id, context);
//   auto channel = boost::make_shared<alglib::reconnect::reconnectable_io_dev_t>(
//       socket, reconnecter, context, connection_id.ToAString());
//
// A failure is recoverable (a new attempt may cure it) exactly when it carries trace event 1: a
// TCP connect that failed, a restricted reconnect ("Reconnection is currently restricted."), a
// broken socket; a refusal by the server (a negative acknowledge) is not. Used by one thread at a
// time (the channel's sender stage); IsRecoverable keeps no state.
#pragma once

#include <exception>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"
#include "CommonLib/text/guid.h"
#include "network/io_dev_reconnector.h"
#include "network/network_reconnect_ctx.h"
#include "rpc/connecter.h"

namespace kavorrpc {

class CReconnecter : public io::io_dev_reconnector_t {
public:
    CReconnecter(boost::shared_ptr<IConnecter> connecter, const guid::guid_t& connection_id,
                 boost::shared_ptr<io::CNetworkReconnectCtx> context);

    // Waits for the reconnect state's admission (the context's attempt interval; refused:
    // exc::runtime_exc_t "Reconnection is currently restricted." with trace event 1), connects
    // with re-attach and receives the attacher's acknowledge. Every failure gets the trace line
    // "Failed to re-establish connection to [<connected target>].".
    boost::shared_ptr<io::io_dev_t> Reconnect() override;
    // Trace event 1.
    bool IsRecoverable(const std::exception& e) override;

    const guid::guid_t& GetConnectionId() const { return connection_id_; }

private:
    const boost::shared_ptr<IConnecter> connecter_;
    const guid::guid_t connection_id_;
    const boost::shared_ptr<io::CNetworkReconnectCtx> context_;
};

// One acknowledge over a binary stream on `device` (ReceiveAck: a negative one throws the
// server's error).
void WaitAcknowledge(const boost::shared_ptr<io::io_dev_t>& device);

}  // namespace kavorrpc
