#include "CommonLib/threads/stop_evt_subscription.h"

#include <exception>
#include <utility>

#include "CommonLib/logging/log_section.h"
#include "CommonLib/threads/stop_evt_collection.h"

namespace synch {

CStopEvtSubscription::CStopEvtSubscription(boost::shared_ptr<i_completion_port> port)
    : CStopEvtSubscription(std::move(port), CStopEvtCollection::Instance()->GetCurrentThreadStopEvt()) {}

CStopEvtSubscription::CStopEvtSubscription(boost::shared_ptr<i_completion_port> port,
                                           boost::shared_ptr<CStopEvt> stop_event)
    : port_(std::move(port)), stop_event_(std::move(stop_event)) {
    if (stop_event_) {
        stop_event_->Subscribe(port_);
    }
    port_->rethrow_error();
}

CStopEvtSubscription::~CStopEvtSubscription() {
    try {
        if (stop_event_) {
            stop_event_->Unsubscribe(port_);
        }
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("At ~CStopEvtSubscription.", e);
    }
}

CAllStopEvtsSubscription::CAllStopEvtsSubscription(boost::shared_ptr<i_completion_port> port)
    : thread_stop_event_(CStopEvtCollection::Instance()->GetCurrentThreadStopEvt()), port_(std::move(port)) {
    GetAppStopEvt().Subscribe(port_);
    GetJobStopEvt().Subscribe(port_);
    if (thread_stop_event_) {
        thread_stop_event_->Subscribe(port_);
    }
    port_->rethrow_error();
}

CAllStopEvtsSubscription::~CAllStopEvtsSubscription() {
    try {
        if (thread_stop_event_) {
            thread_stop_event_->Unsubscribe(port_);
        }
        GetJobStopEvt().Unsubscribe(port_);
        GetAppStopEvt().Unsubscribe(port_);
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("At ~CAllStopEvtsSubscription.", e);
    }
}

}  // namespace synch
