// CUngracefulTermPerformer: the guard that bounds an agent's shutdown. Once its stop event is
// signalled, the process has a grace period to finish; after that the guard ends it with
// std::terminate. `main` arms it for the whole run and disarms it by destroying it:
//
//   {
//       CUngracefulTermPerformer guard(30, synch::GetAppStopEvt());
//       ... run; the stop event is signalled; tear down ...
//   }   // in time: the countdown ends, the process exits normally
//
// Creating it when the event is signalled already starts the countdown at once. The period is
// measured on the given clock (the monotonic clock by default).
//
// Thread-safety: the countdown runs on the thread "UngracefulTermPerformer", started by the
// thread that signals the event; the destructor ends and joins it. Not copyable.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/stop_evt.h"
#include "CommonLib/threads/thread.h"
#include "CommonLib/threads/trigger_sink.h"
#include "agents/framework/agent_profile.h"
#include "agents/framework/timer_clock.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {

class CUngracefulTermPerformer {
public:
    // Watches `event` (which must outlive the guard) with a grace period of `grace_period`
    // seconds. A failure is rethrown with the trace line "UngracefulTermPerformer: Failed to
    // create.".
    CUngracefulTermPerformer(uint64_t grace_period, synch::CStopEvt& event,
                             std::shared_ptr<timer_clock_t> clock = monotonic_clock());
    // Disarms the guard: a running countdown ends without terminating. A failure is logged as
    // "UngracefulTermPerformer: Failed to destroy."; never throws.
    ~CUngracefulTermPerformer();
    CUngracefulTermPerformer(const CUngracefulTermPerformer&) = delete;
    CUngracefulTermPerformer& operator=(const CUngracefulTermPerformer&) = delete;

    // The sink told by the guard's port when the event is signalled; it owns the countdown.
    class CTriggerSink : public synch::trigger_sink_t {
    public:
        CTriggerSink(uint64_t grace_period, std::shared_ptr<timer_clock_t> clock);
        // Ends and joins the countdown (21 days at most). A failure is logged as
        // "UngracefulTermPerformer: Failed to destroy trigger sink."; never throws.
        ~CTriggerSink() override;

        // With true: starts the countdown thread, unless one runs already (a countdown is never
        // restarted). A failure is rethrown with the trace line "UngracefulTermPerformer:
        // Failed to perform OnTriggered logic.".
        void OnTriggered(bool state) override;

    private:
        friend class CUngracefulTermPerformer;

        const uint64_t grace_period_;
        const std::shared_ptr<timer_clock_t> clock_;
        boost::shared_ptr<synch::thread_t> thread_;
        std::mutex mutex_;
        std::condition_variable condition_;
        bool done_ = false;  // guarded by mutex_
    };

private:
    // The countdown, run on the sink: std::terminate unless disarmed within the grace period.
    static void TerminationThreadProc(CTriggerSink& sink);

    boost::shared_ptr<CTriggerSink> sink_;
    synch::CStopEvt& event_;
    boost::shared_ptr<synch::completion_port_t> port_;
};

}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
