// logging::log_section_t: a named log section through which a component writes its log
// lines; logging::ILogSection is the interface the traces and callers see. The general
// section, named "", is the one most components write to; the other predefined sections are
// in predefined_sections.h, and a component may define its own:
//
//   static logging::log_section_t s_log("sqlite");
//   logging::general_section().message("Share: %1 set mount point: %2", share, path);
//   logging::general_section().warning_with_exception("Failed to remove lock file.", e);
//   logging::general_section().error_with_exception("Failed to mount %1.", dataset, e);
//
// A section writes to a log object (log.h), the process log unless given another; copies
// share the log and the line format (the name column), so set_name renames all copies.
// Records become lines as line_format.h lays them out: info and verbose records at the
// calling thread's indentation depth of the section's log, warnings and errors always at
// depth 0 with their "WARN|" / "ERR |" tags.
//
// Logging never throws to its caller: a record that cannot be formatted or written is
// dropped. Any thread may write through any section; one record's lines never interleave
// with another's. errno is kept across every write and every formatted form.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#include <boost/shared_ptr.hpp>

#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/logging/indent_storage.h"
#include "CommonLib/logging/line_format.h"
#include "CommonLib/logging/line_kind.h"

namespace logging {

class log_t;

// The operations of a log section. Where one operation uses another it calls it through this
// interface, so a derived section may change the behaviour. None throws.
class ILogSection {
public:
    virtual ~ILogSection() = default;

    // Info record at the calling thread's depth / at `depth`.
    virtual void message(const std::string& text) noexcept = 0;
    virtual void message_at(int32_t depth, const std::string& text) noexcept = 0;
    // Verbose record (looks like info) at the calling thread's depth / at `depth`.
    virtual void verbose(const std::string& text) noexcept = 0;
    virtual void verbose_at(int32_t depth, const std::string& text) noexcept = 0;
    // Debug records; a plain section writes none.
    virtual void debug(const std::string& text) noexcept = 0;
    virtual void debug_at(int32_t depth, const std::string& text) noexcept = 0;
    // Warning record ("WARN|"), depth 0.
    virtual void warning(const std::string& text) noexcept = 0;
    // warning(e.what()); when what() yields no text, error("Exception message is not
    // available.") instead.
    virtual void warning_exception(const std::exception& e) noexcept = 0;
    // warning(text + "\n" + e.what()); warning(text) alone when what() yields no text.
    virtual void warning_with_exception(const std::string& text, const std::exception& e) noexcept = 0;
    // Error record ("ERR |"), depth 0.
    virtual void error(const std::string& text) noexcept = 0;
    // error(text [+ "\n" + e.what() when it yields text] + the thread line).
    virtual void error_with_exception(const std::string& text, const std::exception& e) noexcept = 0;
    // error(e.what(), or "Exception message is not available." + the thread line).
    // The thread line is "\nAn exception was thrown from thread [%1]." with %1 the decimal id
    // exc::get_thread_id(e) records, or "n/a" when that is 0 (no exc::exc_base_t).
    virtual void error_exception(const std::exception& e) noexcept = 0;
    // The log's hide-sensitive-data flag.
    virtual bool hides_sensitive_data() const noexcept = 0;
    // "****" while hides_sensitive_data(), otherwise a copy of `text`.
    virtual std::string mask_sensitive(const std::string& text) const = 0;
    // True once the section is destroyed or when it has no log object.
    virtual bool is_disabled() const noexcept = 0;
    // The section's log's per-thread indentation counters.
    virtual indent_storage_t& indent_storage() noexcept = 0;
};

namespace detail {
template <typename F>
using if_format_t = std::enable_if_t<std::is_convertible<const F&, std::string_view>::value &&
                                     !std::is_same<std::decay_t<F>, std::string_view>::value>;

// The formatted text of a log call, errno kept; throws only for want of memory.
template <typename F, typename... Args>
std::string format_log_text(const F& format, const Args&... args) {
    return format_message_keeping_errno(format, args...);
}
}  // namespace detail

class log_section_t : public ILogSection {
public:
    // The section "" on the process log.
    log_section_t();
    // A section named `name` on the process log.
    explicit log_section_t(const std::string& name);
    // A section named `name` on `log`.
    log_section_t(const std::string& name, boost::shared_ptr<log_t> log);
    // Shares line format and log; not destroyed.
    log_section_t(const log_section_t& other);
    log_section_t& operator=(const log_section_t& other);
    // Marks the section destroyed, then lets go of the log and the line format.
    ~log_section_t() override;

    void message(const std::string& text) noexcept override;
    void message_at(int32_t depth, const std::string& text) noexcept override;
    void verbose(const std::string& text) noexcept override;
    void verbose_at(int32_t depth, const std::string& text) noexcept override;
    void debug(const std::string& text) noexcept override;
    void debug_at(int32_t depth, const std::string& text) noexcept override;
    void warning(const std::string& text) noexcept override;
    void warning_exception(const std::exception& e) noexcept override;
    void warning_with_exception(const std::string& text, const std::exception& e) noexcept override;
    void error(const std::string& text) noexcept override;
    void error_with_exception(const std::string& text, const std::exception& e) noexcept override;
    void error_exception(const std::exception& e) noexcept override;
    bool hides_sensitive_data() const noexcept override;
    std::string mask_sensitive(const std::string& text) const override;
    bool is_disabled() const noexcept override;
    indent_storage_t& indent_storage() noexcept override;

    // message_at(0, text).
    void message_unindented(const std::string& text) noexcept;

    // Formatted forms: format_message(format, args...) with errno kept, then the operation of
    // the same name with the result. `format` is a C string or a std::string.
    template <typename F, typename A1, typename... Args, typename = detail::if_format_t<F>>
    void message(const F& format, const A1& a1, const Args&... args) noexcept {
        write_formatted(&ILogSection::message, format, a1, args...);
    }
    template <typename F, typename A1, typename... Args, typename = detail::if_format_t<F>>
    void message_unindented(const F& format, const A1& a1, const Args&... args) noexcept {
        try {
            message_at(0, detail::format_log_text(format, a1, args...));
        } catch (const std::exception&) {
            // Dropped.
        }
    }
    template <typename F, typename A1, typename... Args, typename = detail::if_format_t<F>>
    void verbose(const F& format, const A1& a1, const Args&... args) noexcept {
        write_formatted(&ILogSection::verbose, format, a1, args...);
    }
    template <typename F, typename A1, typename... Args, typename = detail::if_format_t<F>>
    void warning(const F& format, const A1& a1, const Args&... args) noexcept {
        write_formatted(&ILogSection::warning, format, a1, args...);
    }
    template <typename F, typename A1, typename... Args, typename = detail::if_format_t<F>>
    void error(const F& format, const A1& a1, const Args&... args) noexcept {
        write_formatted(&ILogSection::error, format, a1, args...);
    }

    // Formatted forms with an exception: one to four arguments, then the exception.
    template <typename F, typename A1, typename = detail::if_format_t<F>>
    void warning_with_exception(const F& format, const A1& a1, const std::exception& e) noexcept {
        with_exception(&ILogSection::warning_with_exception, e, format, a1);
    }
    template <typename F, typename A1, typename A2, typename = detail::if_format_t<F>>
    void warning_with_exception(const F& format, const A1& a1, const A2& a2,
                                const std::exception& e) noexcept {
        with_exception(&ILogSection::warning_with_exception, e, format, a1, a2);
    }
    template <typename F, typename A1, typename A2, typename A3, typename = detail::if_format_t<F>>
    void warning_with_exception(const F& format, const A1& a1, const A2& a2, const A3& a3,
                                const std::exception& e) noexcept {
        with_exception(&ILogSection::warning_with_exception, e, format, a1, a2, a3);
    }
    template <typename F, typename A1, typename A2, typename A3, typename A4,
              typename = detail::if_format_t<F>>
    void warning_with_exception(const F& format, const A1& a1, const A2& a2, const A3& a3, const A4& a4,
                                const std::exception& e) noexcept {
        with_exception(&ILogSection::warning_with_exception, e, format, a1, a2, a3, a4);
    }
    template <typename F, typename A1, typename = detail::if_format_t<F>>
    void error_with_exception(const F& format, const A1& a1, const std::exception& e) noexcept {
        with_exception(&ILogSection::error_with_exception, e, format, a1);
    }
    template <typename F, typename A1, typename A2, typename = detail::if_format_t<F>>
    void error_with_exception(const F& format, const A1& a1, const A2& a2, const std::exception& e) noexcept {
        with_exception(&ILogSection::error_with_exception, e, format, a1, a2);
    }
    template <typename F, typename A1, typename A2, typename A3, typename = detail::if_format_t<F>>
    void error_with_exception(const F& format, const A1& a1, const A2& a2, const A3& a3,
                              const std::exception& e) noexcept {
        with_exception(&ILogSection::error_with_exception, e, format, a1, a2, a3);
    }
    template <typename F, typename A1, typename A2, typename A3, typename A4,
              typename = detail::if_format_t<F>>
    void error_with_exception(const F& format, const A1& a1, const A2& a2, const A3& a3, const A4& a4,
                              const std::exception& e) noexcept {
        with_exception(&ILogSection::error_with_exception, e, format, a1, a2, a3, a4);
    }

    // The section's log object; empty when the section has none.
    boost::shared_ptr<log_t> get_log() const;
    // Renames the section and all its copies. Not while other threads write through it.
    void set_name(const std::string& name);
    // The shared line format (holds the name column).
    const boost::shared_ptr<format::line_format_t>& get_line_format() const { return format_; }

    // Static destruction of the predefined sections: marks the section destroyed and lets go
    // of its log while other threads may still be writing through it.
    void release_at_exit() noexcept;

private:
    template <typename F, typename... Args>
    void write_formatted(void (ILogSection::*op)(const std::string&) noexcept, const F& format,
                         const Args&... args) noexcept {
        try {
            (this->*op)(detail::format_log_text(format, args...));
        } catch (const std::exception&) {
            // Dropped.
        }
    }
    template <typename F, typename... Args>
    void with_exception(void (ILogSection::*op)(const std::string&, const std::exception&) noexcept,
                        const std::exception& e, const F& format, const Args&... args) noexcept {
        try {
            (this->*op)(detail::format_log_text(format, args...), e);
        } catch (const std::exception&) {
            // Dropped.
        }
    }

    void write(line_kind_t kind, int32_t depth, const std::string& text) noexcept;
    // The log, read atomically: release_at_exit may reset it concurrently.
    boost::shared_ptr<log_t> load_log() const noexcept;

    boost::shared_ptr<format::line_format_t> format_;
    boost::shared_ptr<log_t> log_;
    std::atomic<bool> destroyed_{false};
};

// The process-wide general section, named "". Available from static initialisation on and
// never freed, so code running at exit can still call it (it writes nothing once the
// predefined sections are torn down).
log_section_t& general_section();

}  // namespace logging
