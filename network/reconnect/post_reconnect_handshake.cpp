/*
 * Settles with the peer, on a freshly connected device, whether the channel goes on, and then
 * swaps the serials it goes on from. The status phase runs first and leaves by exception unless
 * both sides are recoverable and neither forces a close, so serials are exchanged only after an
 * agreed recovery. Both sides run the same steps, which works because each phase sends its own
 * part before waiting for the peer's.
 */
#include "network/reconnect/post_reconnect_handshake.h"

#include <cstdint>
#include <utility>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/streams/ack_codes.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/buffered_bin_stream.h"
#include "CommonLib/streams/exact_transfer.h"
#include "network/reconnect/channel_exceptions.h"

namespace alglib {
namespace reconnect {

namespace {

// Shifting makes the byte order independent of the host: 0x01020304 goes out as 04 03 02 01.
void write_u32(io::io_dev_redirector_t& stream, uint32_t value) {
    unsigned char bytes[4];
    for (size_t i = 0; i < sizeof bytes; ++i) {
        bytes[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
    }
    io::write_exact(stream, bytes, sizeof bytes);
}

uint32_t read_u32(io::io_dev_redirector_t& stream) {
    unsigned char bytes[4];
    io::read_exact(stream, bytes, sizeof bytes);
    uint32_t value = 0;
    for (size_t i = 0; i < sizeof bytes; ++i) {
        // The cast comes before the shift because a plain byte would be promoted to signed int,
        // where 0x80 shifted by 24 does not fit.
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    return value;
}

}  // namespace

void exchange_acks(io::io_dev_redirector_t& stream) {
    SendPositiveAck(stream);
    ReceiveAck(stream);
}

post_reconnect_handshake_t::post_reconnect_handshake_t(
    boost::shared_ptr<confirmation_sender_t> confirmation_sender,
    boost::shared_ptr<traffic_history_t> history)
    : confirmation_sender_(std::move(confirmation_sender)), history_(std::move(history)) {}

void post_reconnect_handshake_t::run(const boost::shared_ptr<io::io_dev_t>& device, bool recoverable,
                                     bool force_close) {
    exchange_status(device, recoverable, force_close);
    io::binary_stream_tt stream(device);
    exchange_serials(stream);
}

void post_reconnect_handshake_t::exchange_status(const boost::shared_ptr<io::io_dev_t>& device,
                                                 bool recoverable, bool force_close) {
    io::buffered_bin_stream_tt stream(device);
    try {
        write_u32(stream, recoverable ? 1 : 0);
        write_u32(stream, force_close ? 1 : 0);
        // Both sides read next, so words left in the buffer would have each waiting for the other.
        stream.flush();
        const uint32_t peer_recoverable = read_u32(stream);
        const uint32_t peer_force_close = read_u32(stream);
        // Tested before recoverability, so a force close from either side wins even when both
        // report 1 for recoverable.
        if (force_close || peer_force_close != 0) {
            throw force_close_exc_t("Connection was forcibly closed.");
        }
        if (peer_recoverable != 0 && recoverable) {
            exchange_acks(stream);
            return;
        }
        if (peer_recoverable != 0) {
            throw unrecoverable_exc_t("Unrecoverable protocol error.");
        }
        // Reached whenever the peer sent 0 for recoverable, also when this side is unrecoverable
        // itself.
        throw unrecoverable_exc_t("Connection was forcibly closed by remote peer.");
    } catch (const force_close_exc_t& e) {
        // The peer reaches a decision from the same four words and then waits for an acknowledge,
        // so it is exchanged before the error leaves. A stream error matches neither handler and
        // skips this.
        exchange_acks(stream);
        exc::rethrow_with_trace("Connection was forcibly closed after post-reconnect handshake.", e);
    } catch (const unrecoverable_exc_t& e) {
        exchange_acks(stream);
        exc::rethrow_with_trace("Post-reconnect handshake returned an error.", e);
    }
}

void post_reconnect_handshake_t::exchange_serials(io::io_dev_redirector_t& stream) {
    confirmation_sender_->write_last_received(stream);
    history_->read_peer_last_received(stream);
}

}  // namespace reconnect
}  // namespace alglib
