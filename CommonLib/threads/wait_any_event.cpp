#include "CommonLib/threads/wait_any_event.h"

#include <utility>

#include <boost/make_shared.hpp>

namespace synch {

CWaitAnyEvent::CWaitAnyEvent() : event_(boost::make_shared<posix::posix_manual_reset_event_t>(false)) {}

CWaitAnyEvent::CWaitAnyEvent(boost::shared_ptr<posix::posix_manual_reset_event_t> event)
    : event_(std::move(event)) {}

void CWaitAnyEvent::OnTriggered(bool state) {
    if (state) {
        event_->Set();
    } else {
        event_->Reset();
    }
}

bool CWaitAnyEvent::Wait(int timeout_ms) {
    return event_->Wait(timeout_ms);
}

}  // namespace synch
