/*
 * Collects laid-out records in one string under a mutex, until they are handed over or dropped. A
 * scope object points a thread-local pointer at the holder, current() returns that pointer, and
 * hold() decides whether the holder keeps a record. Holding ends in take() or discard() and never
 * resumes.
 */
#include "CommonLib/logging/held_records.h"

#include <utility>

#include "CommonLib/logging/log.h"

namespace logging {

namespace {

thread_local held_records_t* t_held = nullptr;

}  // namespace

held_records_t::held_records_t() : held_records_t(log_t::instance()) {}

held_records_t::held_records_t(boost::shared_ptr<log_t> log) : log_(std::move(log)) {}

void held_records_t::release() noexcept {
    if (log_) {
        log_->release_held(*this);
        return;
    }
    // Without a log there is nowhere to write, but holding must still end.
    discard();
}

void held_records_t::discard() noexcept {
    // Declared before the lock, so the old text is freed after the mutex is unlocked.
    std::string dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
    dropped.swap(text_);
}

bool held_records_t::is_holding() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return holding_;
}

size_t held_records_t::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

size_t held_records_t::left_out() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return left_out_;
}

bool held_records_t::hold(const log_t& log, std::string& record, bool write_out) {
    if (&log != log_.get()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!holding_) {
        return false;
    }
    // True also for a record left out, so the log does not write it. With 65500 bytes held, 100
    // more are refused, yet a later record of 30 still fits.
    if (text_.size() + record.size() > kMaxHeldBytes) {
        ++left_out_;
        return true;
    }
    text_ += record;
    ++records_;
    write_out_ = write_out_ || write_out;
    return true;
}

void held_records_t::take(std::string& text, bool& write_out) {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
    text.swap(text_);
    write_out = write_out_;
}

hold_records_scope_t::hold_records_scope_t(boost::shared_ptr<held_records_t> held)
    : held_(std::move(held)), previous_(t_held) {
    if (held_) {
        t_held = held_.get();
    }
}

hold_records_scope_t::~hold_records_scope_t() {
    if (held_) {
        t_held = previous_;
    }
}

held_records_t* hold_records_scope_t::current() noexcept {
    return t_held;
}

}  // namespace logging
