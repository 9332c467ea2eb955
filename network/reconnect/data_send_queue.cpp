#include "network/reconnect/data_send_queue.h"

#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/condvar_trigger_sink.h"

namespace alglib {
namespace reconnect {

data_send_queue_t::data_send_queue_t(boost::shared_ptr<channel_port_t> port, uint64_t capacity)
    : mutex_(boost::make_shared<boost::mutex>()),
      condition_(boost::make_shared<boost::condition_variable>()),
      port_(std::move(port)),
      capacity_(capacity) {
    synch::attach_condvar_trigger_sink(condition_, port_, true);
    port_->add_waker(mutex_, condition_);
}

void data_send_queue_t::break_with(const std::exception& error) {
    boost::lock_guard<boost::mutex> lock(*mutex_);
    error_ = exc::clone_exception(error);
    condition_->notify_all();
}

void data_send_queue_t::repair() {
    boost::lock_guard<boost::mutex> lock(*mutex_);
    error_.reset();
    condition_->notify_all();
}

bool data_send_queue_t::is_broken(bool flag) {
    return error_ && flag;
}

void data_send_queue_t::check_broken(bool flag) {
    if (!is_broken(flag)) {
        return;
    }
    try {
        error_->clone()->raise();
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Data send queue is broken.", e);
    }
}

bool data_send_queue_t::wait_for(boost::unique_lock<boost::mutex>& lock, uint64_t duration_us) {
    port_->rethrow_error();
    return condition_->wait_for(lock, boost::chrono::microseconds(duration_us)) ==
           boost::cv_status::no_timeout;
}

bool data_send_queue_t::wait_for(boost::unique_lock<boost::mutex>& lock) {
    return wait_for(lock, 10000000);
}

bool data_send_queue_t::push(const packet_ref_t& packet) {
    boost::unique_lock<boost::mutex> lock(*mutex_);
    for (;;) {
        // The sender has ended once the port is completed: nothing queued now would be sent.
        if (port_->is_completed()) {
            port_->rethrow_error();
            return false;
        }
        if (packets_.size() < capacity_ || is_broken(push_fails_when_broken_)) {
            check_broken(push_fails_when_broken_);
            if (closed_) {
                return false;
            }
            packets_.push_back(packet);
            condition_->notify_all();
            return true;
        }
        if (closed_) {
            return false;
        }
        wait_for(lock);
    }
}

bool data_send_queue_t::pop(packet_ref_t& out, int timeout_ms) {
    boost::unique_lock<boost::mutex> lock(*mutex_);
    if (pop_interrupted_) {
        pop_interrupted_ = false;
        return false;
    }
    for (;;) {
        if (!packets_.empty() || stop_packet_ || is_broken(pop_fails_when_broken_)) {
            port_->rethrow_error();
            check_broken(pop_fails_when_broken_);
            if (!packets_.empty()) {
                if (!out.same_object(packets_.front())) {
                    out = std::move(packets_.front());
                }
                packets_.pop_front();
                condition_->notify_all();
                return true;
            }
            if (stop_packet_) {
                out = std::move(stop_packet_);
                stop_packet_ = packet_ref_t();
                // Closed in the same step: a push after this moment would be accepted and never
                // sent, since the stop request goes out next.
                closed_ = true;
                condition_->notify_all();
                return true;
            }
            throw exc::runtime_exc_t("Queue is empty.");
        }
        if (port_->is_completed()) {
            port_->rethrow_error();
            out = packet_ref_t();
            return true;
        }
        if (!wait_for(lock, static_cast<uint64_t>(timeout_ms < 0 ? 0 : timeout_ms) * 1000)) {
            return false;
        }
        if (pop_interrupted_) {
            pop_interrupted_ = false;
            return false;
        }
    }
}

void data_send_queue_t::post_stop_packet(const packet_ref_t& packet) {
    boost::lock_guard<boost::mutex> lock(*mutex_);
    if (stop_packet_) {
        throw exc::runtime_exc_t("Another stop request packet is pending.");
    }
    if (packet) {
        stop_packet_ = packet;
    }
    condition_->notify_all();
}

void data_send_queue_t::interrupt_pop() {
    boost::lock_guard<boost::mutex> lock(*mutex_);
    pop_interrupted_ = true;
    condition_->notify_all();
}

void data_send_queue_t::close() {
    std::deque<packet_ref_t> dropped;
    {
        boost::lock_guard<boost::mutex> lock(*mutex_);
        dropped.swap(packets_);
        closed_ = true;
        condition_->notify_all();
    }
}

uint64_t data_send_queue_t::size() {
    boost::lock_guard<boost::mutex> lock(*mutex_);
    return packets_.size();
}

}  // namespace reconnect
}  // namespace alglib
