/*
 * Ends the process with std::terminate if shutdown outlasts a grace period that starts when the
 * stop event is signalled. The event reaches the sink through the port, and the sink starts one
 * thread that waits on its clock and condition. The destructor and that thread share `done_` under
 * `mutex_`, which decides between a quiet end and termination.
 */
#include "agents/framework/ungraceful_term_performer.h"

#include <exception>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "agents/framework/agent_log_sections.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {
namespace {

const char kName[] = "UngracefulTermPerformer";
// 21 * 86,400 * 1000 ms; 25 days (2,160,000,000) would no longer fit a 32-bit int.
constexpr int kJoinLimitMs = 1814400000;  // 21 days

}  // namespace

CUngracefulTermPerformer::CTriggerSink::CTriggerSink(uint64_t grace_period,
                                                     std::shared_ptr<timer_clock_t> clock)
    : grace_period_(grace_period), clock_(std::move(clock)) {}

CUngracefulTermPerformer::CTriggerSink::~CTriggerSink() {
    try {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the mutex, so the countdown cannot test `done_`, miss the notification and
            // then sleep. The lock must be free again before the join, since the thread needs it
            // to leave its wait.
            done_ = true;
            condition_.notify_all();
        }
        if (thread_) {
            thread_->join(kJoinLimitMs);
        }
    } catch (const std::exception& e) {
        framework_log().error_with_exception("%1: Failed to destroy trigger sink.", kName, e);
    }
}

void CUngracefulTermPerformer::CTriggerSink::OnTriggered(bool state) {
    if (!state) {
        return;
    }
    try {
        // Replacing a running countdown would join it here, under the port's locks.
        if (!thread_) {
            // The thread holds a bare `this`, which is why the destructor joins it before the
            // members go.
            thread_ = boost::make_shared<synch::thread_t>([this](void*) { TerminationThreadProc(*this); },
                                                          nullptr, kName);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to perform OnTriggered logic.", kName, e);
    }
}

void CUngracefulTermPerformer::TerminationThreadProc(CTriggerSink& sink) {
    try {
        std::unique_lock<std::mutex> lock(sink.mutex_);
        // Fixed once, so early wake-ups do not lengthen the period. With a grace period of 0 the
        // loop is skipped.
        const timer_clock_t::time_point deadline = sink.clock_->now() + bounded_seconds(sink.grace_period_);
        while (!sink.done_ && sink.clock_->now() < deadline) {
            sink.clock_->wait_until(lock, sink.condition_, deadline);
        }
        // A disarm seen together with the deadline still wins.
        if (!sink.done_) {
            std::terminate();
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Termination thread failed.", kName, e);
    }
}

CUngracefulTermPerformer::CUngracefulTermPerformer(uint64_t grace_period, synch::CStopEvt& event,
                                                   std::shared_ptr<timer_clock_t> clock)
    : event_(event) {
    try {
        sink_ = boost::make_shared<CTriggerSink>(grace_period, std::move(clock));
        port_ = boost::make_shared<synch::completion_port_t>();
        // Attached before subscribing, so that an event signalled already finds the sink in place.
        port_->attach_completion_sink(sink_);
        event_.Subscribe(port_);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to create.", kName, e);
    }
}

CUngracefulTermPerformer::~CUngracefulTermPerformer() {
    try {
        event_.Unsubscribe(port_);
        // The port keeps the sink alive through its trigger: both go, and the sink's
        // destructor ends the countdown.
        port_.reset();
        sink_.reset();
    } catch (const std::exception& e) {
        framework_log().error_with_exception("%1: Failed to destroy.", kName, e);
    }
}

}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
