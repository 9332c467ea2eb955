// alglib::reconnect::reconnectable_io_dev_t: a byte device that an upper layer uses in place of a
// raw connection that must survive network failures. To the caller it is an ordinary readable,
// writable, closeable device; inside, it runs the packet protocol over the current connection with
// two threads ("reconn. sender <name>", "reconn. receiver <name>"), keeps unconfirmed data and,
// when the connection fails, gets a new one through the reconnector and resumes where it stopped
// (design.md). Closing it runs the orderly stop exchange, so the peer sees the end of the stream.
//
//   auto channel = boost::make_shared<reconnectable_io_dev_t>(socket, reconnector, context, "{guid}");
//   channel->write(data, size);   // queued as packets; blocks while 3 are queued
//   channel->read(buffer, size);  // blocks until size bytes arrived or the channel ended
//   channel->close();             // stop exchange; waits up to 60 s for each stage
//   channel->abort();             // or: cut at once, from any thread, waits for nothing
//
// The parts, built once by the constructor (each lives as long as a part that uses it):
//
//   part                    built from                                   used by
//   device holder           the initial device, the channel port         stages, engine, breaker
//   packet pool             AgentPacketPoolLimits                        writer, trigger, receiver,
//   confirmations receive queue           port, 3, break stops push                    receiver, reader,
//   breaker send queue              port, 3                                      writer, trigger, sender,
//   breaker traffic history         -                                            sender, processor, handshake
//   confirmation sender     pool, send queue                             processor, sender, handshake
//   packet reader / writer  receive queue / send queue, pool             read / write
//   stop trigger            send queue, pool, port                       close, receiver
//   protocol breaker        holder; receive queue, send queue            engine
//   engine                  context, holder, breaker, reconnector, handshake   stages, device
//   confirmation processor  pool, history, confirmation sender           receiver
//
// A read and a write may run at the same time on two threads; reads must not overlap each other,
// and overlapping writes interleave their packets. close is serialised by the device's mutex and
// may run while other threads are blocked in read or write; the channel port releases them.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/streams/io_dev.h"
#include "CommonLib/threads/proc_thread.h"
#include "network/io_dev_reconnector.h"
#include "network/network_reconnect_ctx.h"
#include "network/reconnect/channel_clock.h"
#include "network/reconnect/channel_port.h"
#include "network/reconnect/packet_writer.h"
#include "network/reconnect/protocol_stop_trigger.h"
#include "network/reconnect/reconnect_engine.h"

namespace alglib {
namespace reconnect {

class reconnectable_io_dev_t : public io::io_dev_t, public io::closeable_dev_t {
public:
    // Builds the parts and starts both stages. If a stage cannot start, the engine is failed with
    // the error (so a started stage ends) and the error propagates; the initial device is then
    // closed quietly. `clock` is the seam of the channel's time rules.
    reconnectable_io_dev_t(boost::shared_ptr<io::io_dev_t> device,
                           boost::shared_ptr<io::io_dev_reconnector_t> reconnector,
                           const boost::shared_ptr<io::CNetworkReconnectCtx>& context,
                           const std::string& name,
                           boost::shared_ptr<channel_clock_t> clock = system_channel_clock());
    // close; a failure is logged as the error "At ~reconnectable_io_dev."; never throws.
    ~reconnectable_io_dev_t() override;

    // size bytes, fewer only when the channel has ended; reconnectable_protocol_closed_exc_t when
    // none. 0 bytes: the warning "Reconnectable device: requested to read 0 bytes." and 0.
    uint64_t read(void* buffer, uint64_t size) override;
    // size, once every byte is queued; reconnectable_protocol_closed_exc_t once the channel is
    // closed. 0 bytes: the warning "Reconnectable device: requested to write 0 bytes." and 0.
    uint64_t write(const void* buffer, uint64_t size) override;
    // The orderly stop: the reader's queue is closed, this side's stop request posted (unless the
    // channel has ended) and the receiver awaited up to 60 s (a failure is logged as the error
    // "Unable to stop reconnectable receiver." and the engine closes the channel by force); then
    // the port is completed and the sender awaited up to 60 s. A failure there is stored in the
    // port and rethrown, both with "Failed to close reconnectable protocol.". A second close does
    // nothing more.
    void close() override;
    // Cuts the channel without the stop exchange and without waiting for the peer or the stages
    // (a server that gives up on a connection must not be held by it): the engine stops
    // reconnecting (a wait for a new connection and a handshake on one end at once), the current
    // connection is closed, and every read and write, blocked or later, ends with the cut's own
    // force_close_exc_t "Connection was forcibly closed." (never with the failure of a stage that
    // met the closed connection first, which carries the stage's trace lines). Any thread; a close
    // of the connection that fails is logged ("Unable to abort reconnectable channel."), never
    // thrown. A later close only waits for the stages, which end without the peer.
    void abort();

    const boost::shared_ptr<channel_port_t>& get_port() const { return port_; }

private:
    boost::shared_ptr<channel_port_t> port_;
    boost::shared_ptr<synch::proc_thread_t> sender_thread_;
    boost::shared_ptr<synch::proc_thread_t> receiver_thread_;
    boost::shared_ptr<packet_writer_t> writer_;
    boost::shared_ptr<packet_reader_t> reader_;
    boost::mutex close_mutex_;
    boost::shared_ptr<protocol_stop_trigger_t> stop_trigger_;
    boost::shared_ptr<reconnect_engine_t> engine_;
};

}  // namespace reconnect
}  // namespace alglib
