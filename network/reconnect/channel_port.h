// alglib::reconnect::channel_port_t: the completion port of one reconnectable channel: completed
// when the channel has ended, holding the error of a stage that failed. Beside the sinks of a
// plain port it keeps wakers: after every change of its outcome, outside its own lock, it locks
// each waker's mutex and wakes its condition variable. A queue that tests the port under that
// mutex and then waits can therefore never miss the change (the plain condition-variable sink
// notifies without the waiter's mutex).
//
//   auto port = boost::make_shared<alglib::reconnect::channel_port_t>();
//   port->add_waker(mutex, condition);   // both shared with the queue
//   port->set_completed();               // wakes the queue's waiters
//
// Thread-safety: any thread may call any operation. The wakers are called on the thread that
// changes the outcome, which must not hold any waker's mutex.
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/threads/completion_port.h"

namespace alglib {
namespace reconnect {

class channel_port_t : public synch::completion_port_t {
public:
    channel_port_t() = default;

    void add_waker(const boost::shared_ptr<boost::mutex>& mutex,
                   const boost::shared_ptr<boost::condition_variable>& condition);

    void set_completed() override;
    void set_exception(const std::exception& error) override;
    void set_error(const std::string& message, const std::exception& error) override;
    void set_error_text(const std::string& message) override;

private:
    struct waker_t {
        boost::shared_ptr<boost::mutex> mutex;
        boost::shared_ptr<boost::condition_variable> condition;
    };

    void wake_all();

    boost::mutex wakers_mutex_;
    std::vector<waker_t> wakers_;  // guarded by wakers_mutex_
};

}  // namespace reconnect
}  // namespace alglib
