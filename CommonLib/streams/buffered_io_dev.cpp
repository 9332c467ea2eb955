#include "CommonLib/streams/buffered_io_dev.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/logging/log_exception.h"
#include "CommonLib/logging/predefined_sections.h"
#include "CommonLib/streams/close_dev.h"

namespace io {
namespace {

uint64_t capacity_for(const boost::shared_ptr<io_dev_t>& inner, uint64_t requested) {
    cache_aware_dev_t* const aware = dynamic_cast<cache_aware_dev_t*>(inner.get());
    return aware != nullptr ? aware->get_cache_size(requested) : requested;
}

}  // namespace

buffered_io_dev_t::buffered_io_dev_t(boost::shared_ptr<io_dev_t> inner, uint64_t capacity,
                                     bool no_flush_before_read, clock_t clock)
    : flush_before_read_(!no_flush_before_read),
      inner_(std::move(inner)),
      capacity_(capacity_for(inner_, capacity)),
      cache_(new char[static_cast<size_t>(capacity_)]),
      clock_(std::move(clock)) {
    mark_flushed();
}

buffered_io_dev_t::buffered_io_dev_t(boost::shared_ptr<io_dev_t> inner, bool no_flush_before_read,
                                     clock_t clock)
    : buffered_io_dev_t(std::move(inner), kDefaultCapacity, no_flush_before_read, std::move(clock)) {}

buffered_io_dev_t::~buffered_io_dev_t() {
    if (cached_ == 0) {
        return;
    }
    logging::srv_section().message("TCP/IP send cache is not empty and will be cleared in destructor.");
    try {
        flush();
    } catch (const std::exception& e) {
        logging::log_exception("Failed to destroy buffered io device", e);
    }
}

FILETIME buffered_io_dev_t::now() const {
    FILETIME time;
    clock_(time);
    return time;
}

uint64_t buffered_io_dev_t::read(void* buffer, uint64_t size) {
    if (flush_before_read_ && cached_ > 0) {
        flush();
    }
    return inner_->read(buffer, size);
}

uint64_t buffered_io_dev_t::write(const void* buffer, uint64_t size) {
    if (size == 0) {
        return 0;
    }
    const uint64_t capacity = capacity_;
    const char* rest = static_cast<const char*>(buffer);
    uint64_t left = size;
    while (left > 0) {
        if (cached_ == 0 && left > capacity) {
            mark_flushed();
            inner_->write(rest, left);
            total_ += left;
            return size;
        }
        if (cached_ < capacity) {
            const uint64_t taken = std::min(left, capacity - cached_);
            std::memcpy(cache_.get() + cached_, rest, static_cast<size_t>(taken));
            cached_ += taken;
            rest += taken;
            left -= taken;
        }
        // Also a cache that was full on entry, after an earlier flush failed.
        if (cached_ == capacity) {
            mark_flushed();
            flush();
        }
    }
    if (cached_ < capacity && is_flush_due()) {
        mark_flushed();
        flush();
    }
    return size;
}

void buffered_io_dev_t::close() {
    close_dev_logged(inner_);
}

void buffered_io_dev_t::flush() {
    if (cached_ > 0) {
        inner_->write(cache_.get(), cached_);
        total_ += cached_;
        cached_ = 0;
    }
    try {
        for (const boost::weak_ptr<flush_listener_t>& subscriber : subscribers_) {
            if (const boost::shared_ptr<flush_listener_t> live = subscriber.lock()) {
                live->on_flush();
            }
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to notify subscribers about flush of buffered io device cache.", e);
    }
}

void buffered_io_dev_t::subscribe(const boost::shared_ptr<flush_listener_t>& listener) {
    subscribers_.push_back(listener);
}

bool buffered_io_dev_t::is_flush_due() const {
    FILETIME due = last_flush_;
    util::filetime_add_ms(due, kFlushAgeMs);
    return util::filetime_to_ticks(now()) >= util::filetime_to_ticks(due);
}

}  // namespace io
