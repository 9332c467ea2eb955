#include "network/reconnect/channel_port.h"

#include <boost/thread/locks.hpp>

namespace alglib {
namespace reconnect {

void channel_port_t::add_waker(const boost::shared_ptr<boost::mutex>& mutex,
                               const boost::shared_ptr<boost::condition_variable>& condition) {
    boost::lock_guard<boost::mutex> lock(wakers_mutex_);
    wakers_.push_back({mutex, condition});
}

void channel_port_t::set_completed() {
    completion_port_t::set_completed();
    wake_all();
}

void channel_port_t::set_exception(const std::exception& error) {
    completion_port_t::set_exception(error);
    wake_all();
}

void channel_port_t::set_error(const std::string& message, const std::exception& error) {
    completion_port_t::set_error(message, error);
    wake_all();
}

void channel_port_t::set_error_text(const std::string& message) {
    completion_port_t::set_error_text(message);
    wake_all();
}

void channel_port_t::wake_all() {
    std::vector<waker_t> wakers;
    {
        boost::lock_guard<boost::mutex> lock(wakers_mutex_);
        wakers = wakers_;
    }
    for (const waker_t& waker : wakers) {
        boost::lock_guard<boost::mutex> lock(*waker.mutex);
        waker.condition->notify_all();
    }
}

}  // namespace reconnect
}  // namespace alglib
