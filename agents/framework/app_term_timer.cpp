#include "agents/framework/app_term_timer.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "agents/framework/agent_log_sections.h"
#include "agents/framework/stop_app_trigger_sink.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {
namespace {

const char kName[] = "AppTermTimer";
constexpr int kJoinLimitMs = 1814400000;  // 21 days

}  // namespace

CAppTermTimer::CAppTermTimer(uint64_t default_timeout, synch::CStopEvt& event,
                             std::shared_ptr<timer_clock_t> clock)
    : default_timeout_(default_timeout),
      event_(event),
      clock_(std::move(clock)),
      deadline_(clock_->now() + bounded_seconds(default_timeout)) {
    try {
        port_ = boost::make_shared<synch::completion_port_t>();
        port_->attach_completion_sink(boost::make_shared<CStopAppTriggerSink>(mutex_, condition_));
        event_.Subscribe(port_);
        thread_ = boost::make_shared<synch::thread_t>([this](void*) { ThreadProc(); }, nullptr, kName);
    } catch (const std::exception& e) {
        if (port_) {
            event_.Unsubscribe(port_);
        }
        exc::rethrow_with_message("%1: Failed to create.", kName, e);
    }
}

CAppTermTimer::~CAppTermTimer() {
    try {
        event_.Unsubscribe(port_);
        Stop();
        thread_->join(kJoinLimitMs);
    } catch (const std::exception& e) {
        framework_log().error_with_exception("%1: Failed to destroy.", kName, e);
    }
}

void CAppTermTimer::Reset(const boost::optional<int64_t>& timeout) {
    std::lock_guard<std::mutex> lock(*mutex_);
    const uint64_t seconds =
        timeout ? static_cast<uint64_t>(std::max<int64_t>(*timeout, 0)) : default_timeout_;
    deadline_ = clock_->now() + bounded_seconds(seconds);
    if (deadline_ < sleeping_until_) {
        condition_->notify_all();
    }
}

void CAppTermTimer::Stop() {
    std::lock_guard<std::mutex> lock(*mutex_);
    stop_ = true;
    condition_->notify_all();
}

void CAppTermTimer::ThreadProc() {
    try {
        std::unique_lock<std::mutex> lock(*mutex_);
        for (;;) {
            if (stop_ || event_.IsSignalled()) {
                return;
            }
            if (clock_->now() < deadline_) {
                sleeping_until_ = deadline_;
                clock_->wait_until(lock, *condition_, sleeping_until_);
                sleeping_until_ = timer_clock_t::time_point::max();
                continue;
            }
            // Signalling completes our own port, whose sink takes the mutex.
            lock.unlock();
            framework_log().warning("%1: Timeout reached - raise AppTerm event.", kName);
            event_.Signal();
            return;
        }
    } catch (const std::exception& e) {
        framework_log().error_with_exception("%1: thread failed.", kName, e);
    }
}

}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
