// synch::boost_condvar_trigger_sink: a trigger sink (trigger_sink.h) that wakes the waiters of
// a Boost condition variable whenever its trigger changes, to true or to false. Waiters keep
// the condition variable and test the port themselves after each wake-up:
//
//   auto cv = boost::make_shared<boost::condition_variable>();
//   synch::attach_condvar_trigger_sink(cv, port, true);
//   boost::unique_lock<boost::mutex> lock(mutex);
//   while (!port->is_completed()) cv->wait_for(lock, boost::chrono::milliseconds(100));
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>

#include "CommonLib/threads/completion_port.h"
#include "CommonLib/threads/trigger.h"
#include "CommonLib/threads/trigger_sink.h"

namespace synch {

class boost_condvar_trigger_sink : public trigger_sink_t {
public:
    boost_condvar_trigger_sink(boost::shared_ptr<boost::condition_variable> condition, bool notify_all);

    // Ignores the state: notify_all when the flag is set, notify_one otherwise.
    void OnTriggered(bool state) override;

private:
    boost::shared_ptr<boost::condition_variable> condition_;
    bool notify_all_;
};

// A new sink over `condition`, attached to the port's completed trigger (so it is called at
// once with the current state).
void attach_condvar_trigger_sink(const boost::shared_ptr<boost::condition_variable>& condition,
                                 const boost::shared_ptr<i_completion_port>& port, bool notify_all);
// The same on a bare trigger.
void attach_condvar_trigger_sink(const boost::shared_ptr<boost::condition_variable>& condition,
                                 trigger_t& trigger, bool notify_all);

}  // namespace synch
