// alglib::reconnect::reconnect_engine_t: decides, when a stage of a reconnectable channel runs
// into an error, whether the channel gets a new connection, and runs the attempts: the
// reconnector's Reconnect, the post-reconnect handshake on the new connection, the swap into the
// device holder. Both stages report their errors; the sender stage then runs the reconnect on its
// own thread while the receiver waits for the outcome:
//
//   catch (const std::exception& e) { engine->handle_error(e); throw; }   // inside a stage cycle
//   switch (engine->reconnect()) { ... }         // sender: 2 restored, 1 closed by force, 0 failed
//   switch (engine->wait_reconnected()) { ... }  // receiver: the same codes
//
// Attempts are repeated while the reconnector judges the failure recoverable and the overall
// time-out has not passed (read afresh from the options at every decision), each one after the
// rest of the attempt interval, slept in slices of at most 1000 ms with the stop events checked
// before each; a channel closed by force stops retrying there as well. Each episode has its own
// outcome port, so a waiting receiver is released exactly by that episode's result.
//
// The handshake on a new connection has a deadline: the attempt interval, at least
// kMinHandshakeMs and at most kMaxHandshakeMs. A peer that has not answered by then has its
// connection closed, and the attempt fails as a recoverable one ("The peer did not complete the
// post-reconnect handshake within <n> ms.").
//
// Thread-safety: handle_error and force_close take the engine mutex, so the first report of an
// episode decides. Lock order: engine mutex, then the state mutex; the breaker's and the queues'
// mutexes inside. The state mutex is held for the whole handshake, so a force_close waits for a
// handshake in progress (its reads end when the peer answers, the connection ends or the deadline
// passes). abort takes neither: it sets a flag, puts the cut into the channel port, ends the
// reconnector's wait, closes the connection whose handshake runs and breaks the channel, so it
// never waits for a peer. The attempt mutex, a leaf, guards the connection of the attempt under
// way.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/stop_evt.h"
#include "network/io_dev_reconnector.h"
#include "network/network_reconnect_ctx.h"
#include "network/network_reconnect_options.h"
#include "network/reconnect/channel_clock.h"
#include "network/reconnect/io_dev_holder.h"
#include "network/reconnect/post_reconnect_handshake.h"
#include "network/reconnect/protocol_breaker.h"

namespace alglib {
namespace reconnect {

class reconnect_engine_state_t : private boost::noncopyable {
public:
    reconnect_engine_state_t();

    bool is_reconnecting();
    bool is_force_closed();
    // Never cleared.
    void set_force_closed();
    // A fresh outcome port unless an episode is open; reconnecting; recoverable = `recoverable`.
    void request_reconnect(bool recoverable);
    // The outcome port's set_exception.
    void set_outcome_error(const std::exception& error);
    // Rethrows the outcome port's error, if any.
    void begin();
    // Completes the outcome port and clears reconnecting.
    void end_ok();
    // The handshake with this episode's flags, under the state mutex.
    void run_handshake(post_reconnect_handshake_t& handshake, const boost::shared_ptr<io::io_dev_t>& device);
    // Waits in steps of at most 10 s until the outcome port is completed; rethrows its error.
    void wait_outcome();

private:
    // A port whose completion wakes the state's condition variable. Called with mutex_ held.
    void make_outcome_port();

    boost::mutex mutex_;
    const boost::shared_ptr<boost::condition_variable> condition_;
    boost::shared_ptr<synch::completion_port_t> outcome_;
    bool reconnecting_ = false;
    bool force_closed_ = false;
    bool recoverable_ = false;
};

class reconnect_engine_t : private boost::noncopyable {
public:
    // The bounds of the post-reconnect handshake's deadline.
    static constexpr uint64_t kMinHandshakeMs = 1000;
    static constexpr uint64_t kMaxHandshakeMs = 60000;

    reconnect_engine_t(const boost::shared_ptr<io::CNetworkReconnectCtx>& context,
                       boost::shared_ptr<io_dev_holder_t> holder,
                       boost::shared_ptr<protocol_breaker_t> breaker,
                       boost::shared_ptr<io::io_dev_reconnector_t> reconnector,
                       boost::shared_ptr<post_reconnect_handshake_t> handshake,
                       boost::shared_ptr<channel_clock_t> clock = system_channel_clock());

    // The receiver has seen the peer's stop request and the confirmation of its own: the peer has
    // all this side sent, and a failure from now on opens no episode.
    void set_stream_ended();
    bool has_stream_ended();
    // The first report of an episode opens it and breaks the channel; later ones, and any after
    // the stream has ended, do nothing. A
    // failure here is logged ("Failed to handle reconnect engine error") and a copy of `error`
    // is thrown instead.
    void handle_error(const std::exception& error);
    // Marks the channel closed by force; outside an episode opens one with a force_close_exc_t.
    void force_close();
    // The channel cannot start: an unrecoverable episode that has failed with `error`.
    void fail(const std::exception& error);
    // The channel is cut, from any thread and without waiting: `channel_port` gets
    // force_close_exc_t "Connection was forcibly closed." first, then the reconnector's wait ends
    // (io_dev_reconnector_t::Abort), the connection of a handshake under way is closed, the
    // current connection is closed and the queues are broken (with the same text), and every stop
    // check of an episode, present or later, ends it as a forced close, as does any failure of its
    // attempt. Takes no engine or state mutex, so a handshake under way cannot hold the caller. A
    // close error of the current connection propagates (the flag is set, the port holds the cut).
    void abort(synch::i_completion_port& channel_port);
    // The sender's side of an episode: 2 restored, 1 closed by force, 0 failed or none requested.
    int reconnect();
    // The receiver's side: waits for the episode's outcome; the same codes.
    int wait_reconnected();
    // The attempts (see the file comment); errors get the trace line "Unable to reconnect IO device.".
    void RunReconnectLoop();

    const boost::shared_ptr<reconnect_engine_state_t>& state() const { return state_; }

private:
    void check_stop();
    // check_stop, and a channel closed by force ends the attempts too.
    void check_stop_between_attempts();
    // The handshake on the attempt's connection, published for abort and within the deadline.
    void run_attempt_handshake(const boost::shared_ptr<io::io_dev_t>& device);

    const boost::shared_ptr<io::CNetworkReconnectOptions> options_;
    const boost::shared_ptr<synch::CStopEvt> stop_event_;
    const boost::shared_ptr<io_dev_holder_t> holder_;
    const boost::shared_ptr<io::io_dev_reconnector_t> reconnector_;
    const boost::shared_ptr<protocol_breaker_t> breaker_;
    boost::mutex mutex_;
    bool stream_ended_ = false;
    std::atomic<bool> aborted_{false};
    std::mutex attempt_mutex_;
    boost::shared_ptr<io::io_dev_t> attempt_;  // guarded by attempt_mutex_; set while its handshake runs
    const boost::shared_ptr<reconnect_engine_state_t> state_;
    const boost::shared_ptr<post_reconnect_handshake_t> handshake_;
    const boost::shared_ptr<channel_clock_t> clock_;
};

}  // namespace reconnect
}  // namespace alglib
