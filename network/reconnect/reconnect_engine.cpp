#include "network/reconnect/reconnect_engine.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/trace_info.h"
#include "CommonLib/streams/close_dev.h"
#include "CommonLib/streams/device_deadline.h"
#include "CommonLib/threads/condvar_trigger_sink.h"
#include "network/reconnect/alg_section.h"
#include "network/reconnect/channel_exceptions.h"

namespace alglib {
namespace reconnect {

namespace {
constexpr uint64_t kOverrunWarningMs = 1000;
constexpr uint32_t kSleepSliceMs = 1000;

}  // namespace

reconnect_engine_state_t::reconnect_engine_state_t()
    : condition_(boost::make_shared<boost::condition_variable>()) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    make_outcome_port();
}

void reconnect_engine_state_t::make_outcome_port() {
    outcome_ = boost::make_shared<synch::completion_port_t>();
    synch::attach_condvar_trigger_sink(condition_, outcome_, true);
}

bool reconnect_engine_state_t::is_reconnecting() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return reconnecting_;
}

bool reconnect_engine_state_t::is_force_closed() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return force_closed_;
}

void reconnect_engine_state_t::set_force_closed() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    force_closed_ = true;
}

void reconnect_engine_state_t::request_reconnect(bool recoverable) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (!reconnecting_) {
        make_outcome_port();
    }
    reconnecting_ = true;
    recoverable_ = recoverable;
}

void reconnect_engine_state_t::set_outcome_error(const std::exception& error) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    outcome_->set_exception(error);
}

void reconnect_engine_state_t::begin() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    outcome_->rethrow_error();
}

void reconnect_engine_state_t::end_ok() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    outcome_->set_completed();
    reconnecting_ = false;
}

void reconnect_engine_state_t::run_handshake(post_reconnect_handshake_t& handshake,
                                             const boost::shared_ptr<io::io_dev_t>& device) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    handshake.run(device, recoverable_, force_closed_);
}

void reconnect_engine_state_t::wait_outcome() {
    boost::unique_lock<boost::mutex> lock(mutex_);
    // The port of the episode that is open now; a later episode has a port of its own.
    const boost::shared_ptr<synch::completion_port_t> outcome = outcome_;
    while (!outcome->is_completed()) {
        condition_->wait_for(lock, boost::chrono::seconds(10));
    }
    outcome->rethrow_error();
}

reconnect_engine_t::reconnect_engine_t(const boost::shared_ptr<io::CNetworkReconnectCtx>& context,
                                       boost::shared_ptr<io_dev_holder_t> holder,
                                       boost::shared_ptr<protocol_breaker_t> breaker,
                                       boost::shared_ptr<io::io_dev_reconnector_t> reconnector,
                                       boost::shared_ptr<post_reconnect_handshake_t> handshake,
                                       boost::shared_ptr<channel_clock_t> clock)
    : options_(context->GetOptions()),
      stop_event_(context->GetStopEvent()),
      holder_(std::move(holder)),
      reconnector_(std::move(reconnector)),
      breaker_(std::move(breaker)),
      state_(boost::make_shared<reconnect_engine_state_t>()),
      handshake_(std::move(handshake)),
      clock_(std::move(clock)) {}

void reconnect_engine_t::set_stream_ended() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    stream_ended_ = true;
}

bool reconnect_engine_t::has_stream_ended() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return stream_ended_;
}

void reconnect_engine_t::handle_error(const std::exception& error) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (stream_ended_) {
        // A peer that has ended too drops the connection while this side still writes its last
        // confirmations; reconnecting would only find nobody to talk to.
        return;
    }
    try {
        const bool recoverable = reconnector_->IsRecoverable(error);
        if (state_->is_reconnecting()) {
            return;
        }
        if (!recoverable) {
            alg_section().error_with_exception("Unrecoverable protocol error.", error);
        }
        state_->request_reconnect(recoverable);
        breaker_->break_with(error);
    } catch (const std::exception& e) {
        alg_section().error_with_exception("Failed to handle reconnect engine error", e);
        exc::clone_exception(error)->raise();
    }
}

void reconnect_engine_t::force_close() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    state_->set_force_closed();
    if (!state_->is_reconnecting()) {
        state_->request_reconnect(false);
        breaker_->break_with(force_close_exc_t("Connection was forcibly closed."));
    }
}

void reconnect_engine_t::fail(const std::exception& error) {
    state_->request_reconnect(false);
    state_->set_outcome_error(error);
    breaker_->break_with(error);
}

void reconnect_engine_t::abort(synch::i_completion_port& channel_port) {
    boost::shared_ptr<io::io_dev_t> attempt;
    {
        const std::lock_guard<std::mutex> lock(attempt_mutex_);
        aborted_.store(true);
        attempt = attempt_;
    }
    // Before anything below can make a stage fail: a stage's failure goes into the port only while
    // the port holds none, so the reader is handed the cut itself, whichever stage meets the closed
    // connection first. After the flag: a stage that ends on the port's error reconnects no more.
    channel_port.set_exception(force_close_exc_t("Connection was forcibly closed."));
    reconnector_->Abort();
    // Not yet in the holder: the break below would leave its handshake waiting for the peer.
    io::close_dev_quietly(attempt);
    breaker_->break_with(force_close_exc_t("Connection was forcibly closed."));
}

void reconnect_engine_t::run_attempt_handshake(const boost::shared_ptr<io::io_dev_t>& device) {
    {
        const std::lock_guard<std::mutex> lock(attempt_mutex_);
        if (aborted_.load()) {
            // The cut came before the connection was published: it would not close it.
            throw force_close_exc_t("Connection was forcibly closed.");
        }
        attempt_ = device;
    }
    struct unpublish_t {
        reconnect_engine_t& engine;
        ~unpublish_t() {
            const std::lock_guard<std::mutex> lock(engine.attempt_mutex_);
            engine.attempt_.reset();
        }
    } unpublish{*this};
    const uint64_t deadline_ms =
        std::min(std::max(options_->GetAttemptIntervalMs(), kMinHandshakeMs), kMaxHandshakeMs);
    // Closing the attempt's connection at the deadline makes the handshake's blocked read fail.
    std::optional<io::device_deadline_t> watch;
    try {
        watch.emplace(device, deadline_ms, [](const boost::shared_ptr<io::io_dev_t>& late) {
            boost::shared_ptr<io::io_dev_t> device = late;
            io::close_dev_quietly(device);
        });
    } catch (const std::exception&) {
        // No thread to watch: the handshake runs without its deadline, a cut still ends it.
    }
    const auto expired = [&watch] { return watch && watch->disarm(); };
    try {
        state_->run_handshake(*handshake_, device);
    } catch (const std::exception&) {
        if (expired()) {
            exc::runtime_exc_t late("The peer did not complete the post-reconnect handshake within %1 ms.",
                                    deadline_ms);
            late.add_event(exc::connection_failure);
            throw late;
        }
        throw;
    }
    if (expired()) {
        // It ended as the watch closed the connection: a connection nobody can use.
        exc::runtime_exc_t late("The peer did not complete the post-reconnect handshake within %1 ms.",
                                deadline_ms);
        late.add_event(exc::connection_failure);
        throw late;
    }
}

int reconnect_engine_t::reconnect() {
    if (!state_->is_reconnecting()) {
        return 0;
    }
    try {
        state_->begin();
        RunReconnectLoop();
        state_->end_ok();
        return 2;
    } catch (const force_close_exc_t& e) {
        state_->set_outcome_error(e);
        return 1;
    } catch (const std::exception& e) {
        alg_section().error_with_exception("Failed to perform IO device reconnection.", e);
        state_->set_outcome_error(e);
        return 0;
    }
}

int reconnect_engine_t::wait_reconnected() {
    try {
        state_->wait_outcome();
        return 2;
    } catch (const force_close_exc_t&) {
        return 1;
    } catch (const std::exception& e) {
        alg_section().error_with_exception("Failed to wait until IO device reconnection.", e);
        return 0;
    }
}

void reconnect_engine_t::check_stop() {
    if (aborted_.load()) {
        throw force_close_exc_t("Connection was forcibly closed.");
    }
    if (stop_event_ && stop_event_->IsSignalled()) {
        throw force_close_exc_t("Connection was forcibly closed.");
    }
    synch::CStopEvt& application = synch::GetAppStopEvt();
    if (application.IsSignalled()) {
        throw exc::runtime_exc_t(application.GetMessage());
    }
}

void reconnect_engine_t::check_stop_between_attempts() {
    // A channel closed by force tells its peer in the next handshake that gets through. Once an
    // attempt has failed the peer is likely gone, and retrying would keep close waiting for up to
    // the overall time-out.
    if (state_->is_force_closed()) {
        throw force_close_exc_t("Connection was forcibly closed.");
    }
    check_stop();
}

void reconnect_engine_t::RunReconnectLoop() {
    try {
        io_dev_holder_lock_t::exclusive_guard_t exclusive(*holder_->get_lock());
        breaker_->repair();
        check_stop();
        const uint64_t start = clock_->monotonic_ms();
        for (;;) {
            const uint64_t attempt_start = clock_->monotonic_ms();
            boost::shared_ptr<io::io_dev_t> device;
            try {
                device = reconnector_->Reconnect();
                run_attempt_handshake(device);
                holder_->set_device(device);
                // A cut between the handshake's end and the holder's new device found neither to
                // close: it is seen here, and the new connection goes with it.
                if (aborted_.load()) {
                    throw force_close_exc_t("Connection was forcibly closed.");
                }
                alg_section().message("Reconnectable channel was recovered.");
                return;
            } catch (const unrecoverable_exc_t&) {
                io::close_dev_quietly(device);
                throw;
            } catch (const force_close_exc_t&) {
                io::close_dev_quietly(device);
                throw;
            } catch (const std::exception& e) {
                io::close_dev_quietly(device);
                if (aborted_.load()) {
                    // The cut ended the reconnector's wait or the handshake: no failure of its own.
                    throw force_close_exc_t("Connection was forcibly closed.");
                }
                if (!reconnector_->IsRecoverable(e)) {
                    exc::rethrow_with_trace("Failed to reset IO device.", e);
                }
                const uint64_t now = clock_->monotonic_ms();
                if (now - start > options_->GetOverallTimeoutMs()) {
                    exc::rethrow_with_trace("Failed to reset IO device. All attempts has failed.", e);
                }
                const uint64_t duration = now - attempt_start;
                const uint64_t interval = options_->GetAttemptIntervalMs();
                if (duration > interval) {
                    if (duration > interval + kOverrunWarningMs) {
                        alg_section().warning(
                            "Current reconnection attempt took more time than specified reconnect interval.");
                    }
                    check_stop_between_attempts();
                    continue;
                }
                uint32_t rest = range_cast<uint32_t>(interval - duration);
                while (rest > 0) {
                    check_stop_between_attempts();
                    const uint32_t slice = std::min(rest, kSleepSliceMs);
                    clock_->sleep_ms(slice);
                    rest -= slice;
                }
            }
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to reconnect IO device.", e);
    }
}

}  // namespace reconnect
}  // namespace alglib
