#include "network/network_reconnect_global_state.h"

#include <utility>

#include <boost/chrono.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/threads/condvar_trigger_sink.h"

namespace io {

namespace {

boost::shared_ptr<CNetworkReconnectGlobalState::SInternalState> make_internal_state() {
    auto state = boost::make_shared<CNetworkReconnectGlobalState::SInternalState>();
    state->condition = boost::make_shared<boost::condition_variable>();
    return state;
}

}  // namespace

CNetworkReconnectGlobalState::CActivationHandle::CActivationHandle(boost::shared_ptr<SInternalState> state)
    : state_(std::move(state)) {
    boost::lock_guard<boost::mutex> lock(state_->mutex);
    ++state_->activation_count;
    state_->reconnects_active = state_->activation_count > 0;
    state_->condition->notify_all();
    logging::general_section().message("Remote agent reconnection policy is active.");
}

CNetworkReconnectGlobalState::CActivationHandle::~CActivationHandle() {
    Dispose();
}

void CNetworkReconnectGlobalState::CActivationHandle::Dispose() {
    if (!state_) {
        return;
    }
    {
        boost::lock_guard<boost::mutex> lock(state_->mutex);
        --state_->activation_count;
        state_->reconnects_active = state_->activation_count > 0;
        state_->condition->notify_all();
        if (!state_->reconnects_active) {
            logging::general_section().warning("Network reconnects are temporarily disabled.");
        }
    }
    state_.reset();
}

CNetworkReconnectGlobalState::CNetworkReconnectGlobalState()
    : state_(make_internal_state()),
      stop_event_(boost::make_shared<synch::CStopEvt>("Network reconnection is disabled.")),
      failure_port_(boost::make_shared<synch::completion_port_t>()),
      subscription_(failure_port_, stop_event_) {
    synch::GetAppStopEvt().Subscribe(failure_port_);
    synch::attach_condvar_trigger_sink(state_->condition, failure_port_, true);
}

CNetworkReconnectGlobalState::~CNetworkReconnectGlobalState() {
    try {
        synch::GetAppStopEvt().Unsubscribe(failure_port_);
    } catch (const std::exception& e) {
        logging::general_section().error_exception(e);
    }
}

void CNetworkReconnectGlobalState::ThrowIfFailed() {
    if (!failure_port_->has_error()) {
        return;
    }
    try {
        failure_port_->rethrow_error();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Global network reconnection state is set to failed.", e);
    }
}

bool CNetworkReconnectGlobalState::WaitFor(uint32_t ms) {
    boost::unique_lock<boost::mutex> lock(state_->mutex);
    if (!state_->reconnects_restricted) {
        return true;
    }
    // A monotonic deadline: a change of the wall clock neither shortens nor stretches the wait.
    const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(ms);
    for (;;) {
        if (state_->reconnects_active) {
            return true;
        }
        failure_port_->rethrow_error();
        state_->condition->wait_until(lock, deadline);
        if (boost::chrono::steady_clock::now() >= deadline) {
            return state_->reconnects_active;
        }
    }
}

void CNetworkReconnectGlobalState::RestrictReconnects() {
    boost::lock_guard<boost::mutex> lock(state_->mutex);
    state_->reconnects_restricted = true;
}

boost::shared_ptr<CNetworkReconnectGlobalState::CActivationHandle>
CNetworkReconnectGlobalState::CreateActivationHandle() {
    return boost::make_shared<CActivationHandle>(state_);
}

}  // namespace io
