#include "CommonLib/logging/log.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <utility>

#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/held_records.h"
#include "CommonLib/logging/log_file_settings.h"
#include "CommonLib/logging/log_rotation.h"

namespace logging {
namespace {

// The process log's holder; never destroyed, so sections built or used during static
// destruction find it (empty once released).
struct instance_holder_t {
    std::mutex mutex;
    boost::shared_ptr<log_t> log;  // guarded by mutex
    bool released = false;         // guarded by mutex
};

instance_holder_t& holder() {
    static instance_holder_t* h = new instance_holder_t;
    return *h;
}

thread_local bool t_muted = false;

// Indentation storages outlive their log objects: a thread still logging at exit may read
// one after the process log has gone. Each holds one number; the list keeps them reachable.
indent_storage_t& lasting_indent_storage() {
    static std::mutex* const mutex = new std::mutex();
    static std::deque<indent_storage_t>* const storages = new std::deque<indent_storage_t>();
    std::lock_guard<std::mutex> lock(*mutex);
    return storages->emplace_back();
}

const std::string& default_line_end() {
    static const std::string* text = new std::string("\n");
    return *text;
}

// Where a record's text is cut: the first kMaxRecordLines lines and kMaxRecordTextBytes bytes
// at most, stepped back to the start of a UTF-8 character; the whole size when it fits.
size_t record_cut(const std::string& text) {
    size_t end = std::min(text.size(), log_t::kMaxRecordTextBytes);
    size_t line_start = 0;
    for (size_t line = 1;; ++line) {
        const size_t feed = text.find('\n', line_start);
        // A final line feed starts no further line.
        if (feed == std::string::npos || feed >= end || feed + 1 == text.size()) {
            break;
        }
        if (line == log_t::kMaxRecordLines) {
            end = feed;
            break;
        }
        line_start = feed + 1;
    }
    if (end == text.size()) {
        return end;
    }
    for (size_t back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
         ++back) {
        --end;
    }
    return end;
}

// The bytes written between two size checks at most: a 64th of the limit, within 4 KiB and
// 256 KiB.
uint64_t size_check_bytes() {
    const uint64_t limit = log_file_settings_t::instance().max_size / 64;
    return std::min<uint64_t>(std::max<uint64_t>(limit, 4096), 262144);
}

}  // namespace

log_t::log_t() : indent_(lasting_indent_storage()) {}

log_t::log_t(boost::shared_ptr<receiver::log_file_t> receiver)
    : receiver_(std::move(receiver)), indent_(lasting_indent_storage()) {}

log_t::~log_t() {
    write_out();
}

void log_t::mute_calling_thread() noexcept {
    t_muted = true;
}

void log_t::write_out() noexcept {
    try {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (receiver_ && !disabled_.load(std::memory_order_relaxed)) {
            flush_buffered();
            receiver_->write_out();
        }
    } catch (const std::exception&) {
        // Those records are lost; the writer goes on.
    }
}

boost::shared_ptr<log_t> log_t::instance() {
    instance_holder_t& h = holder();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (!h.log && !h.released) {
        h.log.reset(new log_t());
    }
    return h.log;
}

void log_t::release_instance() noexcept {
    boost::shared_ptr<log_t> last;
    {
        instance_holder_t& h = holder();
        std::lock_guard<std::mutex> lock(h.mutex);
        h.released = true;
        last.swap(h.log);
    }
    // The log (and with it its receiver) may end here, outside the holder's mutex.
}

void log_t::write(line_kind_t kind, int32_t depth, const boost::shared_ptr<format::line_format_t>& format,
                  const std::string& text) noexcept {
    if (disabled_.load(std::memory_order_relaxed) || t_muted) {
        return;
    }
    exc::errno_guard_t keep;
    try {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (disabled_.load(std::memory_order_relaxed) || !format) {
            return;
        }
        const std::string& line_end = receiver_ ? receiver_->line_end() : default_line_end();
        const boost::shared_ptr<log_filter_t> filter = filter_;
        // No record carries a peer's megabytes into the file, nor a burst of them past the limit.
        const size_t cut = record_cut(text);
        std::string shortened;
        if (cut < text.size()) {
            shortened.reserve(cut + 64);
            shortened.assign(text, 0, cut);
            shortened += " [... cut here; the record held " + std::to_string(text.size()) + " bytes]";
        }
        const std::string& shown = cut < text.size() ? shortened : text;
        std::string record;
        record.reserve(shown.size() + 64);
        format->format_record(mode_.load(std::memory_order_relaxed), kind, depth, line_end, shown, record,
                              filter);
        const bool urgent = kind == line_kind_t::warning || kind == line_kind_t::error;
        if (held_records_t* held = hold_records_scope_t::current();
            held != nullptr && held->hold(*this, record, urgent)) {
            return;
        }
        if (receiver_) {
            flush_buffered();
            write_line(record);
            // Whoever logs a warning or an error may be about to fail: it must be on disk.
            if (urgent && receiver_) {
                receiver_->write_out();
            }
        } else {
            pending_.push_back(std::move(record));
        }
    } catch (const std::exception&) {
        // The record is lost; the writer goes on.
    }
}

void log_t::write_line(const std::string& record) {
    receiver_->write(record);
    if (!rotation_enabled_) {
        return;
    }
    bytes_since_check_ += record.size();
    if (++record_counter_ >= size_check_interval_ || bytes_since_check_ >= size_check_bytes()) {
        record_counter_ = 0;
        bytes_since_check_ = 0;
        rotate_if_needed();
    }
}

void log_t::set_rotation_enabled(bool enabled) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    rotation_enabled_ = enabled;
}

bool log_t::is_rotation_enabled() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return rotation_enabled_;
}

void log_t::rotate_if_needed() noexcept {
    try {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const boost::shared_ptr<receiver::log_file_t> receiver = receiver_;
        if (receiver && rotate_log_file(receiver)) {
            resume_session(false);
        }
    } catch (const std::exception&) {
        // The file keeps its content and goes on growing; the next check may succeed.
    }
}

void log_t::flush_buffered() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!receiver_ || disabled_.load(std::memory_order_relaxed)) {
        return;
    }
    while (!pending_.empty()) {
        write_line(pending_.front());
        pending_.pop_front();
    }
}

void log_t::set_receiver(const boost::shared_ptr<receiver::log_file_t>& receiver) {
    boost::shared_ptr<receiver::log_file_t> previous;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    previous = receiver_;  // released after the mutex: a receiver's destructor may write
    receiver_ = receiver;
    if (previous && previous != receiver) {
        try {
            previous->write_out();
        } catch (const std::exception&) {
            // Its held-back records are lost; the new receiver is in place all the same.
        }
    }
}

boost::shared_ptr<receiver::log_file_t> log_t::get_receiver() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return receiver_;
}

void log_t::set_hide_sensitive_data(bool hide) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    hide_sensitive_.store(hide, std::memory_order_relaxed);
}

void log_t::disable() {
    std::list<std::string> dropped;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    disabled_.store(true, std::memory_order_relaxed);
    dropped.swap(pending_);
}

void log_t::set_filter(const boost::shared_ptr<log_filter_t>& filter) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    filter_ = filter;
}

boost::shared_ptr<log_filter_t> log_t::get_filter() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return filter_;
}

std::string log_t::get_log_path() const {
    boost::shared_ptr<receiver::log_file_t> receiver;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        receiver = receiver_;
    }
    if (!receiver) {
        throw exc::runtime_exc_t("Value of the log path is unavailable: log is not initialized yet.");
    }
    return receiver->path();
}

void log_t::set_session_header(const std::list<std::string>& lines) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    header_ = lines;
    resume_session(true);
}

void log_t::resume_session(bool header_only) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The block's own lines neither count towards a size check nor start one.
    struct rotation_pause_t {
        explicit rotation_pause_t(bool& flag) : flag_(flag), saved_(flag) { flag_ = false; }
        ~rotation_pause_t() { flag_ = saved_; }
        bool& flag_;
        const bool saved_;
    } pause(rotation_enabled_);
    const boost::shared_ptr<format::line_format_t> blank(new format::line_format_t());
    if (!header_only) {
        write(line_kind_t::info, 0, blank, "LOG: Resuming log session");
        write(line_kind_t::info, 0, blank, std::string(kResumeRuleWidth, '='));
    }
    if (!header_.empty()) {
        write(line_kind_t::info, 0, blank, "{");
        for (const std::string& line : header_) {
            write(line_kind_t::info, 1, blank, line);
        }
        write(line_kind_t::info, 0, blank, "}");
    }
}

void log_t::add_pending_line(std::string record) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    pending_.push_back(std::move(record));
}

void log_t::release_held(held_records_t& held) noexcept {
    exc::errno_guard_t keep;
    try {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        std::string text;
        bool write_out = false;
        held.take(text, write_out);
        if (text.empty() || disabled_.load(std::memory_order_relaxed)) {
            return;
        }
        if (receiver_) {
            flush_buffered();
            write_line(text);
            if (write_out && receiver_) {
                receiver_->write_out();
            }
        } else {
            pending_.push_back(std::move(text));
        }
    } catch (const std::exception&) {
        // Those records are lost; the writer goes on.
    }
}

log_indent_t::log_indent_t() : log_indent_t(log_t::instance()) {}

log_indent_t::log_indent_t(boost::shared_ptr<log_t> log) : log_(std::move(log)) {
    if (log_) {
        increment_indentation(log_->indent_storage());
    }
}

log_indent_t::~log_indent_t() {
    if (log_) {
        decrement_indentation(log_->indent_storage());
    }
}

}  // namespace logging
