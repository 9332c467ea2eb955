// logging::log_section_t: a named log section through which a component writes its log
// lines. The general section, named "", is the one most components write to:
//
//   logging::general_section().message("Share: %1 set mount point: %2", share, path);
//   logging::general_section().warning_with_exception("Failed to remove lock file.", e);
//
// Records are written to standard output, one line per line of the text:
// the name column (the name padded or cut to 9 characters, then "| "), the tag ("WARN|" /
// "ERR |" on the first line of warnings / errors, ">>  |" on their further lines) and the
// text. A log object with receivers, time stamps and indentation takes over this write
// path later; the operations and their texts stay.
//
// Logging never throws to its caller: a record that cannot be formatted or written is
// dropped. Any thread may write through any section; one record's lines never interleave
// with another's. errno is kept across every write.
#pragma once

#include <exception>
#include <string>

#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/logging/line_kind.h"

namespace logging {

class log_section_t {
public:
    // Width of the name column before "| ".
    static constexpr size_t kNameWidth = 9;

    // The section "".
    log_section_t();
    explicit log_section_t(const std::string& name);
    log_section_t(const log_section_t&) = default;
    log_section_t& operator=(const log_section_t&) = default;
    virtual ~log_section_t();

    // One info record at the calling thread's indentation.
    void message(const std::string& text);
    // Formatted info record: format_message(format, args...) with errno saved before and
    // restored after the formatting, then message(text).
    template <typename A1, typename... Args>
    void message(const char* format, const A1& a1, const Args&... args) {
        message(format_message_keeping_errno(format, a1, args...));
    }
    template <typename A1, typename... Args>
    void message(const std::string& format, const A1& a1, const Args&... args) {
        message(format_message_keeping_errno(format, a1, args...));
    }

    // One warning record (tag "WARN|"), never indented.
    void warning(const std::string& text);
    // warning(text + "\n" + e.what()); warning(text) alone when what() yields no text.
    // Never throws for a standard exception.
    void warning_with_exception(const std::string& text, const std::exception& e) noexcept;

    // One error record (tag "ERR |"), never indented.
    void error(const std::string& text);
    // error(e.what(), or "Exception message is not available." when it yields no text,
    // + "\nAn exception was thrown from thread [%1]."), %1 = exc::get_thread_id(e) in decimal
    // or "n/a" when it is 0. Never throws.
    void error_exception(const std::exception& e) noexcept;

    const std::string& name() const { return name_; }

private:
    void write(line_kind_t kind, int depth, const std::string& text) noexcept;

    std::string name_;
    std::string name_column_;
};

// The process-wide general section, named "". Available from static initialisation on and
// never destroyed, so that code running at exit can still log.
log_section_t& general_section();

}  // namespace logging
