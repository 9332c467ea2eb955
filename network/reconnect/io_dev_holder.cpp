#include "network/reconnect/io_dev_holder.h"

#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/close_dev.h"
#include "CommonLib/threads/condvar_trigger_sink.h"

namespace alglib {
namespace reconnect {

io_dev_holder_lock_t::io_dev_holder_lock_t(const boost::shared_ptr<channel_port_t>& port)
    : condition_(boost::make_shared<boost::condition_variable>()) {
    synch::attach_condvar_trigger_sink(condition_, port, true);
}

void io_dev_holder_lock_t::lock_shared() {
    boost::unique_lock<boost::mutex> lock(mutex_);
    while (exclusive_) {
        condition_->wait(lock);
    }
    ++shared_users_;
}

void io_dev_holder_lock_t::unlock_shared() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    --shared_users_;
    condition_->notify_all();
}

void io_dev_holder_lock_t::lock_exclusive() {
    boost::unique_lock<boost::mutex> lock(mutex_);
    while (shared_users_ != 0 || exclusive_) {
        condition_->wait(lock);
    }
    exclusive_ = true;
}

void io_dev_holder_lock_t::unlock_exclusive() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    exclusive_ = false;
    condition_->notify_all();
}

void io_dev_holder_lock_t::add_stage() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    ++stages_;
}

bool io_dev_holder_lock_t::remove_stage() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return --stages_ == 0;
}

io_dev_holder_t::io_dev_holder_t(boost::shared_ptr<io::io_dev_t> device,
                                 const boost::shared_ptr<channel_port_t>& port)
    : device_(std::move(device)), lock_(boost::make_shared<io_dev_holder_lock_t>(port)) {}

io_dev_holder_t::~io_dev_holder_t() = default;

boost::shared_ptr<io::io_dev_t> io_dev_holder_t::current() const {
    boost::shared_ptr<io::io_dev_t> device = boost::atomic_load(&device_);
    if (!device) {
        throw exc::runtime_exc_t("IO device was reset.");
    }
    return device;
}

uint64_t io_dev_holder_t::read(void* buffer, uint64_t size) {
    return current()->read(buffer, size);
}

uint64_t io_dev_holder_t::write(const void* buffer, uint64_t size) {
    return current()->write(buffer, size);
}

void io_dev_holder_t::close() {
    boost::shared_ptr<io::io_dev_t> device = boost::atomic_load(&device_);
    io::close_dev(device);
}

void io_dev_holder_t::set_device(const boost::shared_ptr<io::io_dev_t>& device) {
    boost::atomic_store(&device_, device);
}

boost::shared_ptr<io::io_dev_t> io_dev_holder_t::get_device() const {
    return boost::atomic_load(&device_);
}

}  // namespace reconnect
}  // namespace alglib
