#include "network/reconnect/data_queue.h"

#include <utility>

#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/condvar_trigger_sink.h"

namespace alglib {
namespace reconnect {

namespace {
const boost::chrono::milliseconds kWaitStep(10000);
}  // namespace

data_queue_t::data_queue_t(boost::shared_ptr<channel_port_t> port, uint64_t capacity, bool break_stops_push,
                           bool break_stops_pop)
    : mutex_(boost::make_shared<boost::mutex>()),
      condition_(boost::make_shared<boost::condition_variable>()),
      port_(std::move(port)),
      capacity_(capacity),
      break_stops_push_(break_stops_push),
      break_stops_pop_(break_stops_pop) {
    synch::attach_condvar_trigger_sink(condition_, port_, true);
    port_->add_waker(mutex_, condition_);
}

void data_queue_t::break_with(const std::exception& error) {
    boost::lock_guard<boost::mutex> lock(*mutex_);
    error_ = exc::clone_exception(error);
    condition_->notify_all();
}

void data_queue_t::repair() {
    boost::lock_guard<boost::mutex> lock(*mutex_);
    error_.reset();
    condition_->notify_all();
}

void data_queue_t::raise_broken() {
    try {
        error_->clone()->raise();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Reconnectable send queue is broken.", e);
    }
}

bool data_queue_t::push(const packet_ref_t& packet) {
    boost::unique_lock<boost::mutex> lock(*mutex_);
    for (;;) {
        if (packets_.size() < capacity_ || (error_ && break_stops_push_)) {
            port_->rethrow_error();
            if (error_ && break_stops_push_) {
                raise_broken();
            }
            if (closed_) {
                return false;
            }
            packets_.push_back(packet);
            condition_->notify_all();
            return true;
        }
        if (port_->is_completed()) {
            port_->rethrow_error();
            return false;
        }
        if (closed_) {
            return false;
        }
        condition_->wait_for(lock, kWaitStep);
    }
}

packet_ref_t data_queue_t::pop() {
    boost::unique_lock<boost::mutex> lock(*mutex_);
    for (;;) {
        if (!packets_.empty() || (error_ && break_stops_pop_)) {
            port_->rethrow_error();
            if (error_ && break_stops_pop_) {
                raise_broken();
            }
            if (packets_.empty()) {
                throw exc::runtime_exc_t("Queue is empty.");
            }
            packet_ref_t first = std::move(packets_.front());
            packets_.pop_front();
            condition_->notify_all();
            return first;
        }
        if (port_->is_completed()) {
            port_->rethrow_error();
            return packet_ref_t();
        }
        condition_->wait_for(lock, kWaitStep);
    }
}

void data_queue_t::close() {
    std::deque<packet_ref_t> dropped;
    boost::lock_guard<boost::mutex> lock(*mutex_);
    dropped.swap(packets_);
    closed_ = true;
    condition_->notify_all();
}

uint64_t data_queue_t::size() {
    boost::lock_guard<boost::mutex> lock(*mutex_);
    return packets_.size();
}

}  // namespace reconnect
}  // namespace alglib
