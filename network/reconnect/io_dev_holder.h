// alglib::reconnect::io_dev_holder_t: the stable byte device through which both stages of a
// reconnectable channel read and write while the reconnect engine replaces the connection
// beneath, with its gate io_dev_holder_lock_t: each stage cycle holds it shared, the engine holds
// it exclusively for a whole reconnect, so the connection is never replaced under a stage.
//
//   io_dev_holder_lock_t::shared_guard_t inside(*holder->get_lock());   // one stage cycle
//   holder->read(buffer, 13);                                           // the current connection
//
// Thread-safety: read, write and close work on a counted copy of the current device (taken
// atomically), so a replaced device stays alive until they return; every gate operation takes
// the gate's mutex. Lock order: the gate before any queue mutex.
#pragma once

#include <cstdint>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/streams/io_dev.h"
#include "network/reconnect/channel_port.h"

namespace alglib {
namespace reconnect {

class io_dev_holder_lock_t : private boost::noncopyable {
public:
    explicit io_dev_holder_lock_t(const boost::shared_ptr<channel_port_t>& port);

    // Waits while the exclusive hold is taken, then counts one more user.
    void lock_shared();
    void unlock_shared();
    // Waits until no user is inside and no exclusive holder (an interruption point), then holds.
    void lock_exclusive();
    void unlock_exclusive();
    void add_stage();
    // true when the last stage left.
    bool remove_stage();

    class shared_guard_t : private boost::noncopyable {
    public:
        explicit shared_guard_t(io_dev_holder_lock_t& lock) : lock_(lock) { lock_.lock_shared(); }
        ~shared_guard_t() { lock_.unlock_shared(); }

    private:
        io_dev_holder_lock_t& lock_;
    };
    class exclusive_guard_t : private boost::noncopyable {
    public:
        explicit exclusive_guard_t(io_dev_holder_lock_t& lock) : lock_(lock) { lock_.lock_exclusive(); }
        ~exclusive_guard_t() { lock_.unlock_exclusive(); }

    private:
        io_dev_holder_lock_t& lock_;
    };

private:
    boost::mutex mutex_;
    bool exclusive_ = false;
    int64_t shared_users_ = 0;
    int64_t stages_ = 0;
    const boost::shared_ptr<boost::condition_variable> condition_;
};

class io_dev_holder_t : public io::io_dev_t, public io::closeable_dev_t {
public:
    io_dev_holder_t(boost::shared_ptr<io::io_dev_t> device, const boost::shared_ptr<channel_port_t>& port);
    ~io_dev_holder_t() override;

    // The current device's read / write; exc::runtime_exc_t "IO device was reset." when there is none.
    uint64_t read(void* buffer, uint64_t size) override;
    uint64_t write(const void* buffer, uint64_t size) override;
    // Closes the current device (io::close_dev on a copy); the holder keeps its pointer. A close
    // error propagates.
    void close() override;

    // Replaces the current device (possibly with none): by the engine under the exclusive hold,
    // and with none by the last stage that leaves.
    void set_device(const boost::shared_ptr<io::io_dev_t>& device);
    boost::shared_ptr<io::io_dev_t> get_device() const;
    const boost::shared_ptr<io_dev_holder_lock_t>& get_lock() const { return lock_; }

private:
    boost::shared_ptr<io::io_dev_t> current() const;

    boost::shared_ptr<io::io_dev_t> device_;  // read and replaced atomically
    const boost::shared_ptr<io_dev_holder_lock_t> lock_;
};

}  // namespace reconnect
}  // namespace alglib
