// CAppTermTimer: the idle timer of an agent. It signals its stop event (the process-wide
// "Application is shutting down.") when it has not been re-armed for its time-out, which ends
// the command loop; only the command "Ping" re-arms it.
//
//   auto timer = std::make_shared<CAppTermTimer>(180, synch::GetAppStopEvt());
//   timer->Reset();      // "Ping": another 180 s from now
//   timer->Reset(600);   // another 600 s from now; later Resets without a value: 180 s again
//
// On expiry it writes the warning "AppTermTimer: Timeout reached - raise AppTerm event." to the
// framework section and signals the event once; a signal of the event by anyone else ends the
// timer quietly. Periods are measured on the given clock (the monotonic clock by default).
//
// A Reset only moves the deadline: the timer thread, asleep until the old one, is woken only when
// the new deadline comes earlier; otherwise it finds the later deadline when it wakes and sleeps
// on. So a "Ping" costs the thread no wake-up.
//
// Thread-safety: Reset may be called from any thread; the timer thread and Reset share one
// mutex. The destructor stops and joins the timer thread. Held by std::shared_ptr.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/stop_evt.h"
#include "CommonLib/threads/thread.h"
#include "agents/framework/agent_profile.h"
#include "agents/framework/timer_clock.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {

class CAppTermTimer {
public:
    // Starts the timer thread "AppTermTimer" with the period `default_timeout` (seconds) from
    // now. `event` must outlive the timer. A failure is rethrown with the message line
    // "AppTermTimer: Failed to create.".
    CAppTermTimer(uint64_t default_timeout, synch::CStopEvt& event,
                  std::shared_ptr<timer_clock_t> clock = monotonic_clock());
    // Stops and joins the timer thread (21 days at most). A failure is logged as "AppTermTimer:
    // Failed to destroy."; never throws.
    ~CAppTermTimer();
    CAppTermTimer(const CAppTermTimer&) = delete;
    CAppTermTimer& operator=(const CAppTermTimer&) = delete;

    // Re-arms the timer: the next period, counted from now, is `timeout` seconds or, without a
    // value, the default time-out. A negative value expires at once.
    void Reset(const boost::optional<int64_t>& timeout = boost::none);
    // Stops the timer thread without signalling (the destructor does the same).
    void Stop();
    // The event the timer signals.
    synch::CStopEvt& GetAppTermEvent() const { return event_; }

private:
    void ThreadProc();

    const uint64_t default_timeout_;
    synch::CStopEvt& event_;
    const std::shared_ptr<timer_clock_t> clock_;
    const std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    const std::shared_ptr<std::condition_variable> condition_ = std::make_shared<std::condition_variable>();
    // Woken by the event: a signal by anyone ends the wait at once.
    boost::shared_ptr<synch::completion_port_t> port_;
    timer_clock_t::time_point deadline_;  // guarded by *mutex_
    // The deadline the timer thread sleeps until; max while it is not asleep. Guarded by *mutex_.
    timer_clock_t::time_point sleeping_until_ = timer_clock_t::time_point::max();
    bool stop_ = false;  // guarded by *mutex_
    // Declared last: started once everything above exists.
    boost::shared_ptr<synch::thread_t> thread_;
};

}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
