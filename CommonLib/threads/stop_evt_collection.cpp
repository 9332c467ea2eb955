#include "CommonLib/threads/stop_evt_collection.h"

#include <exception>

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/process_basics.h"

namespace synch {

boost::shared_ptr<CStopEvtCollection> CStopEvtCollection::Instance() {
    // Never destroyed: threads still running at exit register and unregister here.
    static boost::mutex* const creation = new boost::mutex();
    static boost::shared_ptr<CStopEvtCollection>* const instance =
        new boost::shared_ptr<CStopEvtCollection>();
    boost::lock_guard<boost::mutex> lock(*creation);
    if (!*instance) {
        *instance = boost::make_shared<CStopEvtCollection>();
    }
    return *instance;
}

void CStopEvtCollection::RegisterCurrentThread(const boost::shared_ptr<CStopEvt>& stop_event) {
    const uint64_t self = util::get_current_thread_id();
    boost::lock_guard<boost::mutex> lock(mutex_);
    registrations_[self] = stop_event;
}

void CStopEvtCollection::Register(uint64_t parent_thread_id) {
    const uint64_t self = util::get_current_thread_id();
    boost::lock_guard<boost::mutex> lock(mutex_);
    const auto parent = registrations_.find(parent_thread_id);
    if (parent != registrations_.end()) {
        registrations_[self] = parent->second;
    }
}

void CStopEvtCollection::UnregisterCurrentThread() {
    const uint64_t self = util::get_current_thread_id();
    boost::lock_guard<boost::mutex> lock(mutex_);
    registrations_.erase(self);
}

boost::shared_ptr<CStopEvt> CStopEvtCollection::GetCurrentThreadStopEvt() {
    const uint64_t self = util::get_current_thread_id();
    boost::lock_guard<boost::mutex> lock(mutex_);
    const auto entry = registrations_.find(self);
    return entry == registrations_.end() ? boost::shared_ptr<CStopEvt>() : entry->second;
}

CStopEvtThreadRegistration::CStopEvtThreadRegistration(uint64_t parent_thread_id)
    : registry_(CStopEvtCollection::Instance()) {
    registry_->Register(parent_thread_id);
}

CStopEvtThreadRegistration::~CStopEvtThreadRegistration() {
    try {
        registry_->UnregisterCurrentThread();
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("At ~CStopEvtThreadRegistration.", e);
    }
}

}  // namespace synch
