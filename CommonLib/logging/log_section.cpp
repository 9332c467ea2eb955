/*
 * Turns each logging call into one record and hands it, with its kind, depth and the section's
 * line format, to the log object. Text operations end in the private write, which drops the record
 * when the section is destroyed or has no log. The exception operations first join the message,
 * the exception's text and, for errors, a thread line. The log pointer is read and swapped
 * atomically because release_at_exit may clear it while other threads write.
 */
#include "CommonLib/logging/log_section.h"

#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/logging/log.h"

namespace logging {
namespace {

// The exception's text, or null when what() yields none.
const char* exception_text(const std::exception& e) noexcept {
    // Null and "" both count as no text. The pointer belongs to the exception, so use it only
    // while `e` lives.
    const char* what = e.what();
    return what != nullptr && *what != '\0' ? what : nullptr;
}

const char* const kNoExceptionMessage = "Exception message is not available.";

// "\nAn exception was thrown from thread [%1]." for `e`, errno kept.
std::string thread_line(const std::exception& e) {
    exc::errno_guard_t keep;
    const uint64_t thread = exc::get_thread_id(e);
    return thread != 0 ? format_message("\nAn exception was thrown from thread [%1].", thread)
                       : format_message("\nAn exception was thrown from thread [%1].", "n/a");
}

// Counters of a section without a log object: nobody reads them back.
indent_storage_t& orphan_indent_storage() {
    // Allocated once and never deleted, so the reference stays valid even for code that runs
    // during static destruction.
    static indent_storage_t* storage = new indent_storage_t;
    return *storage;
}

}  // namespace

log_section_t::log_section_t() : log_section_t(std::string()) {}

// The process log is looked up once, here; a section built while there is none stays silent until
// another section is assigned to it.
log_section_t::log_section_t(const std::string& name) : log_section_t(name, log_t::instance()) {}

log_section_t::log_section_t(const std::string& name, boost::shared_ptr<log_t> log)
    : format_(new format::line_format_t(name)), log_(std::move(log)) {}

log_section_t::log_section_t(const log_section_t& other)
    : ILogSection(), format_(other.format_), log_(other.load_log()) {}

// Assignment can revive a released section, since it clears the flag after taking the other's log.
// The line format is a plain pointer assignment, so no other thread may be writing through this
// section meanwhile.
log_section_t& log_section_t::operator=(const log_section_t& other) {
    if (this != &other) {
        format_ = other.format_;
        boost::atomic_store(&log_, other.load_log());
        destroyed_.store(false);
    }
    return *this;
}

log_section_t::~log_section_t() {
    destroyed_.store(true);
    log_.reset();
    format_.reset();
}

// Unlike the destructor, this leaves the line format in place, because a write already past the
// flag check may still be using it.
void log_section_t::release_at_exit() noexcept {
    destroyed_.store(true);
    boost::atomic_store(&log_, boost::shared_ptr<log_t>());
}

boost::shared_ptr<log_t> log_section_t::load_log() const noexcept {
    return boost::atomic_load(&log_);
}

void log_section_t::write(line_kind_t kind, int32_t depth, const std::string& text) noexcept {
    if (destroyed_.load(std::memory_order_relaxed)) {
        return;
    }
    // The local pointer keeps the log alive until the call returns, even if release_at_exit clears
    // the member meanwhile. A thread that misses the flag finds either a live log or an empty
    // pointer, so the relaxed load is enough.
    const boost::shared_ptr<log_t> log = load_log();
    if (log) {
        log->write(kind, depth, format_, text);
    }
}

void log_section_t::message(const std::string& text) noexcept {
    message_at(get_indentation(indent_storage()), text);
}

void log_section_t::message_at(int32_t depth, const std::string& text) noexcept {
    write(line_kind_t::info, depth, text);
}

void log_section_t::message_unindented(const std::string& text) noexcept {
    message_at(0, text);
}

void log_section_t::verbose(const std::string& text) noexcept {
    verbose_at(get_indentation(indent_storage()), text);
}

void log_section_t::verbose_at(int32_t depth, const std::string& text) noexcept {
    write(line_kind_t::verbose, depth, text);
}

void log_section_t::debug(const std::string& text) noexcept {
    debug_at(get_indentation(indent_storage()), text);
}

// Empty on purpose of the interface: debug still passes its text and depth here, so a derived
// section gets debug output by overriding this one method.
void log_section_t::debug_at(int32_t, const std::string&) noexcept {}

void log_section_t::warning(const std::string& text) noexcept {
    write(line_kind_t::warning, 0, text);
}

void log_section_t::warning_exception(const std::exception& e) noexcept {
    // Building the string may throw, and an exception leaving a noexcept function would end the
    // process.
    try {
        const char* what = exception_text(e);
        if (what != nullptr) {
            warning(what);
        } else {
            error(kNoExceptionMessage);
        }
    } catch (const std::exception&) {
        // Dropped, as every record that cannot be built.
    }
}

void log_section_t::warning_with_exception(const std::string& text, const std::exception& e) noexcept {
    try {
        const char* what = exception_text(e);
        warning(what != nullptr ? text + "\n" + what : text);
    } catch (const std::exception&) {
        // Dropped.
    }
}

void log_section_t::error(const std::string& text) noexcept {
    write(line_kind_t::error, 0, text);
}

void log_section_t::error_with_exception(const std::string& text, const std::exception& e) noexcept {
    try {
        std::string record = text;
        if (const char* what = exception_text(e)) {
            record += '\n';
            record += what;
        }
        // The thread line brings its own leading newline. Text "Mount failed", exception text
        // "Busy" and thread 42 give three lines: "Mount failed", "Busy", "An exception was thrown
        // from thread [42]."
        record += thread_line(e);
        error(record);
    } catch (const std::exception&) {
        // Dropped.
    }
}

void log_section_t::error_exception(const std::exception& e) noexcept {
    try {
        const char* what = exception_text(e);
        error((what != nullptr ? std::string(what) : std::string(kNoExceptionMessage)) + thread_line(e));
    } catch (const std::exception&) {
        // Dropped.
    }
}

bool log_section_t::hides_sensitive_data() const noexcept {
    const boost::shared_ptr<log_t> log = load_log();
    // Without a log the answer is false, and mask_sensitive then returns its text unchanged.
    return log && log->hides_sensitive_data();
}

std::string log_section_t::mask_sensitive(const std::string& text) const {
    return hides_sensitive_data() ? std::string("****") : text;
}

bool log_section_t::is_disabled() const noexcept {
    return destroyed_.load(std::memory_order_relaxed) || !load_log();
}

indent_storage_t& log_section_t::indent_storage() noexcept {
    const boost::shared_ptr<log_t> log = load_log();
    // The log's storage is never freed, so the reference outlives `log` safely.
    return log ? log->indent_storage() : orphan_indent_storage();
}

boost::shared_ptr<log_t> log_section_t::get_log() const {
    return load_log();
}

void log_section_t::set_name(const std::string& name) {
    if (format_) {
        // Changes the shared format object instead of replacing the pointer, which is why copies
        // see the new name.
        format_->set_name(name);
    }
}

}  // namespace logging
