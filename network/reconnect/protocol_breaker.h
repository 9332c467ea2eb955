// alglib::reconnect::protocol_breaker_t: breaks a reconnectable channel when its connection
// failed (closes the current connection, so a stage blocked on it returns, and breaks every
// registered queue with the error) and repairs the queues before a reconnect. The channel
// registers its receive queue, then its send queue.
//
//   breaker->add_breakable(receive_queue);
//   breaker->break_with(error);   // by the engine, on the first failure of an episode
//   breaker->repair();            // by the engine, holding the device holder exclusively
//
// Thread-safety: one mutex, held while the connection is closed and the objects are broken, so
// it comes before the queue mutexes.
#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "network/reconnect/breakable_obj.h"
#include "network/reconnect/io_dev_holder.h"

namespace alglib {
namespace reconnect {

class protocol_breaker_t : public breakable_obj_t {
public:
    explicit protocol_breaker_t(boost::shared_ptr<io_dev_holder_t> holder);

    void add_breakable(const boost::shared_ptr<breakable_obj_t>& object);
    // Closes the holder's current connection, then breaks every object in registration order. A
    // close error propagates and breaks nothing.
    void break_with(const std::exception& error) override;
    void repair() override;

private:
    boost::mutex mutex_;
    const boost::shared_ptr<io_dev_holder_t> holder_;
    std::vector<boost::shared_ptr<breakable_obj_t>> objects_;  // guarded by mutex_
};

}  // namespace reconnect
}  // namespace alglib
