// CStopAppTriggerSink: a trigger sink (CommonLib/threads/trigger_sink.h) that wakes the
// waiters of a condition variable when a completion port completes. It takes the waiters'
// mutex before it notifies, so a waiter that tests its state under that mutex and then waits
// cannot miss the wake-up:
//
//   port->attach_completion_sink(boost::make_shared<CStopAppTriggerSink>(mutex, condition));
//   std::unique_lock<std::mutex> lock(*mutex);
//   condition->wait(lock, [] { return synch::GetAppStopEvt().IsSignalled(); });
//
// It runs under the port's locks in the thread that completes the port: the waiters must not
// touch that port (or its stop event's lock) while they hold the mutex. Any thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "CommonLib/threads/trigger_sink.h"
#include "agents/framework/agent_profile.h"

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {

class CStopAppTriggerSink : public synch::trigger_sink_t {
public:
    CStopAppTriggerSink(std::shared_ptr<std::mutex> mutex,
                        std::shared_ptr<std::condition_variable> condition);

    // With true: under the mutex, notifies all waiters. False changes nothing.
    void OnTriggered(bool state) override;

private:
    std::shared_ptr<std::mutex> mutex_;
    std::shared_ptr<std::condition_variable> condition_;
};

}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
