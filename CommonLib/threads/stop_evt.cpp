#include "CommonLib/threads/stop_evt.h"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/trace_info.h"

namespace synch {

CStopEvt::CStopEvt(const std::string& message)
    : message_(message), waitable_(boost::make_shared<posix::CPosixWaitableManualEvent>()) {}

CStopEvt::CStopEvt() : CStopEvt("Operation is terminated.") {}

CStopEvt::~CStopEvt() = default;

void CStopEvt::Subscribe(const boost::shared_ptr<i_completion_port>& port) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    subscribers_[port.get()] = port;
    if (stopped_.load()) {
        port->set_exception(exc::runtime_exc_t(message_));
    }
}

void CStopEvt::Unsubscribe(const boost::shared_ptr<i_completion_port>& port) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    subscribers_.erase(port.get());
}

void CStopEvt::Signal(const std::string& message) {
    std::map<i_completion_port*, boost::shared_ptr<i_completion_port>> ports;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        message_ = message;
        stopped_.store(true);
        ports = subscribers_;
        waitable_->Set(true);
    }
    // Outside the lock: a port's sinks may call back into this stop event.
    exc::runtime_exc_t stop(message);
    stop.add_event(exc::terminated);
    for (const auto& entry : ports) {
        entry.second->set_exception(stop);
    }
}

void CStopEvt::Signal() {
    Signal(GetMessage());
}

bool CStopEvt::IsSignalled() const {
    return stopped_.load();
}

std::string CStopEvt::GetMessage() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return message_;
}

void CStopEvt::Reset() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    stopped_.store(false);
}

CStopEvt& GetAppStopEvt() {
    static CStopEvt event("Application is shutting down.");
    return event;
}

CStopEvt& GetJobStopEvt() {
    static CStopEvt event("Job is being terminated.");
    return event;
}

void InitGlobalStopEvts() {
    GetAppStopEvt();
    GetJobStopEvt();
}

}  // namespace synch
