// synch::TSyncQueue<T>: a blocking first-in first-out queue of shared pointers that can be
// cancelled. The RPC listener pushes accepted sockets, the server thread pops them with a
// time-out, and stopping the server cancels the queue:
//
//   auto queue = boost::make_shared<synch::TSyncQueue<boost::shared_ptr<Item>>>();
//   queue->Push(item);                                   // listener thread
//   boost::shared_ptr<Item> next;
//   if (queue->Pop(next, 1000)) { ... }                  // server thread
//   queue->Cancel(exc::runtime_exc_t("Server stopped")); // wakes every waiter
//
// Three triggers (trigger.h) mirror the state for sinks that wait on several events at once:
// empty (initially true), full (false) and has-items (false).
//
// Thread-safety: every operation holds the queue mutex for its whole length except while it
// waits; the triggers are set under it (lock order: the queue mutex, then a trigger's mutex,
// then what its sinks take). Waiting is an interruption point of Boost.Thread: an interrupted
// Boost thread leaves Push or Pop with boost::thread_interrupted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <utility>

#include <boost/chrono.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/errors/exc_base.h"
#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/trigger.h"

namespace synch {

template <typename T>
class TSyncQueue : private boost::noncopyable {
public:
    using items_t = std::deque<T>;

    // Live and empty; Push waits while `capacity` items are queued (the default: no limit).
    explicit TSyncQueue(size_t capacity = std::numeric_limits<size_t>::max())
        : empty_(true), full_(false), has_items_(false), capacity_(capacity) {}

    // Cancels with exc::runtime_exc_t "Synchronization queue was cancelled" and drops the items
    // still queued. Never throws.
    ~TSyncQueue() {
        try {
            Cancel(exc::runtime_exc_t("Synchronization queue was cancelled"));
        } catch (...) {
            // Nothing to report to: the items are released with the queue either way.
        }
    }

    // Appends `item`, waiting while the queue is full. Once cancelled, raises a copy of the
    // cancel reason (its own class), also after having waited.
    void Push(T item) {
        boost::unique_lock<boost::mutex> lock(mutex_);
        raise_if_cancelled();
        while (items_.size() >= capacity_) {
            not_full_.wait(lock);
            raise_if_cancelled();
        }
        items_.push_back(std::move(item));
        not_empty_.notify_one();
        if (items_.size() == 1) {
            empty_.set(false);
            has_items_.set(true);
        }
        if (items_.size() >= capacity_) {
            full_.set(true);
        }
    }

    // Moves the first item into `item` and returns true; waits up to `timeout_ms` for one
    // against a monotonic deadline. False when the time runs out or the queue is (or becomes)
    // cancelled; `item` is then unchanged.
    bool Pop(T& item, uint32_t timeout_ms) {
        const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(timeout_ms);
        boost::unique_lock<boost::mutex> lock(mutex_);
        for (;;) {
            if (cancel_reason_) {
                return false;
            }
            if (!items_.empty()) {
                take_front(item);
                return true;
            }
            if (not_empty_.wait_until(lock, deadline) == boost::cv_status::timeout) {
                if (cancel_reason_ || items_.empty()) {
                    return false;
                }
                take_front(item);
                return true;
            }
        }
    }

    bool IsCancelled() const {
        boost::unique_lock<boost::mutex> lock(mutex_);
        return static_cast<bool>(cancel_reason_);
    }

    // The first call stores a copy of `reason` (exc::clone_exception), empties the queue, wakes
    // every waiter and returns the items that were queued, in order; later calls keep the
    // first reason and return nothing.
    items_t Cancel(const std::exception& reason) {
        boost::unique_lock<boost::mutex> lock(mutex_);
        items_t rest;
        if (cancel_reason_) {
            return rest;
        }
        cancel_reason_ = exc::clone_exception(reason);
        empty_.set(true);
        full_.set(false);
        has_items_.set(false);
        not_empty_.notify_all();
        not_full_.notify_all();
        rest.swap(items_);
        return rest;
    }

    // The state triggers, to attach sinks to.
    trigger_t& EmptyTrigger() { return empty_; }
    trigger_t& FullTrigger() { return full_; }
    trigger_t& HasItemsTrigger() { return has_items_; }

private:
    // Called with mutex_ held.
    void raise_if_cancelled() const {
        if (cancel_reason_) {
            cancel_reason_->raise();
        }
    }
    // Called with mutex_ held and an item queued.
    void take_front(T& item) {
        const bool was_full = items_.size() >= capacity_;
        item = std::move(items_.front());
        items_.pop_front();
        not_full_.notify_one();
        if (items_.empty()) {
            empty_.set(true);
            has_items_.set(false);
        }
        if (was_full && items_.size() < capacity_) {
            full_.set(false);
        }
    }

    mutable boost::mutex mutex_;
    boost::condition_variable_any not_empty_;
    boost::condition_variable_any not_full_;
    trigger_t empty_;                                   // guarded by mutex_ (set under it)
    trigger_t full_;                                    // guarded by mutex_ (set under it)
    trigger_t has_items_;                               // guarded by mutex_ (set under it)
    boost::shared_ptr<exc::exc_base_t> cancel_reason_;  // guarded by mutex_
    const size_t capacity_;
    items_t items_;  // guarded by mutex_
};

}  // namespace synch
