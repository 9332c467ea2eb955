// device_deadline_t: gives a blocking exchange on a device (a handshake) a deadline. A thread of
// its own waits until `disarm` or the deadline; at the deadline it calls `expire` with the
// device, which closes it so that the exchange's blocked read or write fails; `disarm` then tells
// the caller why it failed.
//
//   io::device_deadline_t deadline(device, 5000, [](const boost::shared_ptr<io::io_dev_t>& d) {
//       io::close_dev_logged(d);
//   });
//   try { handshake(device); } catch (...) { if (deadline.disarm()) throw late_error; throw; }
//   if (deadline.disarm()) throw late_error;  // done as the deadline closed it: unusable
//
// The constructor throws std::system_error when its thread cannot be started. `expire` runs on
// that thread without the object's lock and must not throw.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"

namespace io {

class device_deadline_t {
public:
    using expire_t = std::function<void(const boost::shared_ptr<io_dev_t>&)>;

    device_deadline_t(boost::shared_ptr<io_dev_t> device, uint64_t deadline_ms, expire_t expire)
        : device_(std::move(device)),
          expire_(std::move(expire)),
          watcher_([this, deadline_ms] { watch(deadline_ms); }) {}
    ~device_deadline_t() {
        disarm();
        watcher_.join();
    }
    device_deadline_t(const device_deadline_t&) = delete;
    device_deadline_t& operator=(const device_deadline_t&) = delete;

    // Ends the wait. True when the deadline passed first (and the device was given to `expire`).
    bool disarm() {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        changed_.notify_all();
        return expired_;
    }

private:
    void watch(uint64_t deadline_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::milliseconds(deadline_ms), [this] { return done_; })) {
            return;
        }
        expired_ = true;
        lock.unlock();
        expire_(device_);
    }

    const boost::shared_ptr<io_dev_t> device_;
    const expire_t expire_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;     // guarded by mutex_
    bool expired_ = false;  // guarded by mutex_
    std::thread watcher_;   // last: it uses the members above
};

}  // namespace io
