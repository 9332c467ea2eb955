#include "agents/framework/stop_app_trigger_sink.h"

#include <utility>

namespace KAVOR_AGENT_NAMESPACE {
namespace KAVOR_AGENT_MTL_NAMESPACE {

CStopAppTriggerSink::CStopAppTriggerSink(std::shared_ptr<std::mutex> mutex,
                                         std::shared_ptr<std::condition_variable> condition)
    : mutex_(std::move(mutex)), condition_(std::move(condition)) {}

void CStopAppTriggerSink::OnTriggered(bool state) {
    if (!state) {
        return;
    }
    std::lock_guard<std::mutex> lock(*mutex_);
    condition_->notify_all();
}

}  // namespace KAVOR_AGENT_MTL_NAMESPACE
}  // namespace KAVOR_AGENT_NAMESPACE
