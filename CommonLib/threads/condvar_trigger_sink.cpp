#include "CommonLib/threads/condvar_trigger_sink.h"

#include <utility>

#include <boost/make_shared.hpp>

namespace synch {

boost_condvar_trigger_sink::boost_condvar_trigger_sink(boost::shared_ptr<boost::condition_variable> condition,
                                                       bool notify_all)
    : condition_(std::move(condition)), notify_all_(notify_all) {}

void boost_condvar_trigger_sink::OnTriggered(bool /*state*/) {
    if (notify_all_) {
        condition_->notify_all();
    } else {
        condition_->notify_one();
    }
}

void attach_condvar_trigger_sink(const boost::shared_ptr<boost::condition_variable>& condition,
                                 const boost::shared_ptr<i_completion_port>& port, bool notify_all) {
    port->attach_completion_sink(boost::make_shared<boost_condvar_trigger_sink>(condition, notify_all));
}

void attach_condvar_trigger_sink(const boost::shared_ptr<boost::condition_variable>& condition,
                                 trigger_t& trigger, bool notify_all) {
    trigger.attach(boost::make_shared<boost_condvar_trigger_sink>(condition, notify_all));
}

}  // namespace synch
