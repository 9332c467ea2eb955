// alglib::reconnect::post_reconnect_handshake_t: what both sides of a reconnectable channel run on
// every new connection before the stages use it, each side writing before it reads:
//
//   1. status exchange, on a buffered binary stream: u32 recoverable, u32 force close, flush, the
//      peer's two; then one acknowledge each way (int32 -1 for positive) in every decided outcome:
//        either force close set      force_close_exc_t "Connection was forcibly closed." + trace
//                                    "Connection was forcibly closed after post-reconnect handshake."
//        both recoverable            go on
//        peer recoverable, this not  unrecoverable_exc_t "Unrecoverable protocol error."
//        peer not recoverable        unrecoverable_exc_t "Connection was forcibly closed by remote peer."
//                                    (both with the trace "Post-reconnect handshake returned an error.")
//   2. serial exchange, on a plain binary stream: this side's last received serial (u64), then the
//      peer's, which the traffic history applies as a confirmation.
//
// Stream errors (a connection that breaks meanwhile) propagate as they are, without acknowledges;
// the engine counts them as a failed attempt. Integers are little-endian.
#pragma once

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"
#include "CommonLib/streams/io_dev_redirector.h"
#include "network/reconnect/confirmation_sender.h"
#include "network/reconnect/traffic_history.h"

namespace alglib {
namespace reconnect {

// SendPositiveAck, then ReceiveAck.
void exchange_acks(io::io_dev_redirector_t& stream);

class post_reconnect_handshake_t {
public:
    post_reconnect_handshake_t(boost::shared_ptr<confirmation_sender_t> confirmation_sender,
                               boost::shared_ptr<traffic_history_t> history);

    // exchange_status, then exchange_serials on a plain stream over the same device.
    void run(const boost::shared_ptr<io::io_dev_t>& device, bool recoverable, bool force_close);
    void exchange_status(const boost::shared_ptr<io::io_dev_t>& device, bool recoverable, bool force_close);
    void exchange_serials(io::io_dev_redirector_t& stream);

private:
    const boost::shared_ptr<confirmation_sender_t> confirmation_sender_;
    const boost::shared_ptr<traffic_history_t> history_;
};

}  // namespace reconnect
}  // namespace alglib
