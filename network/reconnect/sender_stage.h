// alglib::reconnect::sender_stage_t: the sending half of a reconnectable channel, run on its own
// thread "reconn. sender <name>", the only writer to the connection. Each send cycle holds the
// device holder shared: it first moves the traffic history to the front of its resend list and
// sends those packets again with their old serials, then takes new packets from the send queue,
// numbers them, keeps them in the history (data confirmations apart) and writes each in one
// write, with the confirmations the confirmation sender has pending. A failed cycle goes to the
// engine, and this stage runs the reconnect itself; once the stream has ended (the receiver has
// finished the stop exchange) a failed cycle just ends the stage.
//
// Order on the wire after a reconnect: the unconfirmed packets (serial order), then
// confirmations, then new packets in queue order.
//
// unstable_connection_check_t: a connection that keeps breaking before the peer confirms anything
// new fails once the time since the last progress reaches the time-out (the options' overall
// reconnect time-out), even when every single reconnect succeeds.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/proc_thread.h"
#include "network/network_reconnect_options.h"
#include "network/reconnect/channel_clock.h"
#include "network/reconnect/confirmation_sender.h"
#include "network/reconnect/data_packet.h"
#include "network/reconnect/data_send_queue.h"
#include "network/reconnect/io_dev_holder.h"
#include "network/reconnect/reconnect_engine.h"
#include "network/reconnect/traffic_history.h"

namespace alglib {
namespace reconnect {

class unstable_connection_check_t {
public:
    // Progress time = now.
    unstable_connection_check_t(uint32_t timeout_ms, boost::shared_ptr<channel_clock_t> clock);

    // At a cycle start: `confirmed` is the history's last confirmed serial, `pending` whether the
    // history held packets. Progress (a higher confirmed serial) resets the clock; no progress
    // with something pending after something was confirmed warns "No packets were delivered
    // during previous transmission attempt (duration: [%1] ms, timeout value: [%2])." and, once
    // the duration reaches the time-out, raises exc::runtime_exc_t "Unstable connection: unable to
    // transmit data.".
    void check(uint64_t confirmed, bool pending);

private:
    const boost::shared_ptr<channel_clock_t> clock_;
    uint64_t progress_serial_ = 0;
    uint32_t progress_time_;
    const uint32_t timeout_ms_;
};

class sender_stage_t : public synch::async_processing_stage_t {
public:
    // The unstable-connection time-out is the options' overall reconnect time-out, which must fit
    // 32 bits (the cast error otherwise).
    sender_stage_t(boost::shared_ptr<data_send_queue_t> send_queue, boost::shared_ptr<io_dev_holder_t> holder,
                   boost::shared_ptr<reconnect_engine_t> engine, boost::shared_ptr<traffic_history_t> history,
                   boost::shared_ptr<confirmation_sender_t> confirmation_sender, std::string name,
                   const boost::shared_ptr<io::CNetworkReconnectOptions>& options,
                   boost::shared_ptr<channel_clock_t> clock = system_channel_clock());

    // Attaches to the holder, runs cycles until one ends normally, detaches (the last stage
    // empties the holder); a failure gets the trace line "Reconnectable sender has failed.".
    void process() override;
    // "reconn. sender <name>".
    std::string get_name() override;

private:
    void send_loop();
    void send_cycle();

    const boost::shared_ptr<data_send_queue_t> send_queue_;
    const boost::shared_ptr<io_dev_holder_t> holder_;
    const boost::shared_ptr<reconnect_engine_t> engine_;
    const boost::shared_ptr<traffic_history_t> history_;
    std::list<packet_ref_t> resend_;
    const boost::shared_ptr<confirmation_sender_t> confirmation_sender_;
    const std::string name_;
    uint64_t next_serial_ = 1;
    unstable_connection_check_t unstable_;
};

}  // namespace reconnect
}  // namespace alglib
