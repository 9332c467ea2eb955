// pool::CObjPool<T> and pool::CObjRef<T>: a free cache of heap objects of one size class and the
// counted reference through which they are handed around. The reconnectable channel keeps its
// packet buffers in them (data_packet.h): a released buffer goes back on its class's free stack
// and is handed out again, so a busy channel does not allocate per packet.
//
//   auto pool = boost::make_shared<pool::CObjPool<T>>(32);   // keeps up to 32 free objects
//   pool::CObjRef<T> ref(new T(...), new int32_t(1), pool);   // takes the first count
//   pool::CObjRef<T> copy = ref;                               // count 2, same object
//
// The count of an object lives on the heap beside it and is shared by all its references; the
// pool's reference mutex guards every count of its objects and is held for one increment or
// decrement only. The free-list mutex guards the cache and is held to take or store one entry.
// No lock is held while an object is created or freed. A reference itself belongs to one
// thread at a time; copies may live on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/errors/runtime_exc.h"

namespace pool {

template <typename T>
class CObjPool : private boost::noncopyable {
public:
    struct TFreeObjRec {
        T* object = nullptr;
        int32_t* counter = nullptr;
    };

    // A cache of exactly `cache_length` empty entries, none filled.
    explicit CObjPool(size_t cache_length) : free_(cache_length) {}
    // Frees every cached object with its counter.
    ~CObjPool() {
        for (size_t i = 0; i < cached_; ++i) {
            delete free_[i].object;
            delete free_[i].counter;
        }
    }

    // Takes the last filled entry: true with `object` and `counter` set, false when the cache is
    // empty. An entry without its object or its counter raises exc::runtime_exc_t
    // "TFreeObjRec is not initialized.".
    bool take(T*& object, int32_t*& counter) {
        boost::lock_guard<boost::mutex> lock(free_mutex_);
        if (cached_ == 0) {
            return false;
        }
        TFreeObjRec& entry = free_[cached_ - 1];
        if (entry.object == nullptr || entry.counter == nullptr) {
            throw exc::runtime_exc_t("TFreeObjRec is not initialized.");
        }
        object = entry.object;
        counter = entry.counter;
        entry = TFreeObjRec();
        --cached_;
        return true;
    }

    // Keeps the object and its counter in the next entry while the cache has room; frees both
    // (after unlocking) otherwise.
    void give_back(T* object, int32_t* counter) {
        {
            boost::lock_guard<boost::mutex> lock(free_mutex_);
            if (cached_ < free_.size()) {
                free_[cached_].object = object;
                free_[cached_].counter = counter;
                ++cached_;
                return;
            }
        }
        delete object;
        delete counter;
    }

    boost::mutex& ref_mutex() { return ref_mutex_; }

    // The number of cached objects and the cache's length.
    size_t cached() {
        boost::lock_guard<boost::mutex> lock(free_mutex_);
        return cached_;
    }
    size_t cache_length() const { return free_.size(); }

private:
    boost::mutex ref_mutex_;
    boost::mutex free_mutex_;
    std::vector<TFreeObjRec> free_;  // guarded by free_mutex_; its length never changes
    size_t cached_ = 0;              // guarded by free_mutex_; entries below it are filled
};

template <typename T>
class CObjRef {
public:
    // Empty: all fields null.
    CObjRef() = default;
    // Adopts one count of `object`: `counter` already holds it.
    CObjRef(T* object, int32_t* counter, boost::shared_ptr<CObjPool<T>> pool)
        : counter_(counter), object_(object), pool_(std::move(pool)) {}
    CObjRef(const CObjRef& other) { acquire(other); }
    CObjRef(CObjRef&& other) noexcept
        : counter_(other.counter_), object_(other.object_), pool_(std::move(other.pool_)) {
        other.counter_ = nullptr;
        other.object_ = nullptr;
    }
    CObjRef& operator=(const CObjRef& other) {
        if (other.object_ != object_ || other.counter_ != counter_) {
            release();
            acquire(other);
        }
        return *this;
    }
    CObjRef& operator=(CObjRef&& other) noexcept {
        if (this != &other) {
            release();
            counter_ = other.counter_;
            object_ = other.object_;
            pool_ = std::move(other.pool_);
            other.counter_ = nullptr;
            other.object_ = nullptr;
        }
        return *this;
    }
    ~CObjRef() { release(); }

    // Drops this reference; the last one hands the object back to its pool. Empty afterwards.
    void release() noexcept {
        if (object_ != nullptr) {
            bool last = false;
            {
                boost::lock_guard<boost::mutex> lock(pool_->ref_mutex());
                last = --*counter_ == 0;
            }
            if (last) {
                pool_->give_back(object_, counter_);
            }
        }
        counter_ = nullptr;
        object_ = nullptr;
        pool_.reset();
    }

    bool empty() const { return object_ == nullptr; }
    explicit operator bool() const { return object_ != nullptr; }
    T* get() const { return object_; }
    T& operator*() const { return *object_; }
    T* operator->() const { return object_; }
    // Whether both refer to the same object (both empty counts as the same).
    bool same_object(const CObjRef& other) const { return object_ == other.object_; }
    const boost::shared_ptr<CObjPool<T>>& owner() const { return pool_; }
    // The shared count; 0 for an empty reference.
    int32_t use_count() const {
        if (object_ == nullptr) {
            return 0;
        }
        boost::lock_guard<boost::mutex> lock(pool_->ref_mutex());
        return *counter_;
    }

private:
    void acquire(const CObjRef& other) {
        if (other.object_ == nullptr) {
            return;
        }
        boost::lock_guard<boost::mutex> lock(other.pool_->ref_mutex());
        ++*other.counter_;
        counter_ = other.counter_;
        object_ = other.object_;
        pool_ = other.pool_;
    }

    int32_t* counter_ = nullptr;
    T* object_ = nullptr;
    boost::shared_ptr<CObjPool<T>> pool_;
};

}  // namespace pool
