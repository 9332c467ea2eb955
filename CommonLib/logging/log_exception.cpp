/*
 * Turns caught exceptions into error records and console text for places where nothing may be
 * thrown further. The wide and placeholder forms first build one narrow text and then end in the
 * form taking a text and an exception, which does the logging. Console output goes through one
 * helper that may throw, so its callers catch std::exception: leaving a noexcept function with an
 * exception would end the process.
 */
#include "CommonLib/logging/log_exception.h"

#include <vector>

#include "CommonLib/config/common_lib_ctx.h"
#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/streams/cout_multiplexor.h"
#include "CommonLib/text/text_encoding.h"

namespace logging {
namespace {

// A null what() becomes an empty string, because building a std::string from a null pointer is
// undefined.
std::string exception_text(const std::exception& e) {
    const char* what = e.what();
    return what != nullptr ? std::string(what) : std::string();
}

void print(const std::string& text) {
    const boost::shared_ptr<CCommonLibCtx> context = CCommonLibCtx::Instance();
    context->GetCoutMultiplexor()->WriteError(text);
}

}  // namespace

void log_exception(const std::exception& e) noexcept {
    try {
        log_section_t section;
        section.error(exception_text(e));
    } catch (const std::exception&) {
        // Dropped.
    }
}

void log_exception(const std::string& text, const std::exception& e) noexcept {
    try {
        log_section_t section;
        // Each error() call is a record of its own, so another thread's record may land between
        // the text and the exception's text.
        section.error(text);
        section.error(exception_text(e));
    } catch (const std::exception&) {
        // Dropped.
    }
}

void log_exception(const std::wstring& text, const std::exception& e) noexcept {
    try {
        std::string narrow;
        {
            exc::errno_guard_t keep;
            narrow = util::wide_to_mb(text);
        }
        // The text is a std::string now, so this picks the narrow overload and does not call
        // itself again.
        log_exception(narrow, e);
    } catch (const std::exception&) {
        // Dropped.
    }
}

void log_exception(const std::wstring& format, const std::wstring& a1, const std::wstring& a2,
                   const std::exception& e) noexcept {
    // The helper reads one contiguous array, and the count passed with it must equal the number of
    // elements.
    const std::wstring args[] = {a1, a2};
    detail::log_exception_positional_w(format, args, 2, e);
}

void log_exception(const std::wstring& format, const std::wstring& a1, const std::wstring& a2,
                   const std::wstring& a3, const std::exception& e) noexcept {
    const std::wstring args[] = {a1, a2, a3};
    detail::log_exception_positional_w(format, args, 3, e);
}

void log_and_print_exception(const std::exception& e) noexcept {
    // Neither call throws, so the text is still printed when the record was dropped.
    log_exception(e);
    print_error(e);
}

void log_and_print_exception(const std::string& text, const std::exception& e) noexcept {
    log_exception(text, e);
    try {
        print(text + "\n" + exception_text(e));
    } catch (const std::exception&) {
        // Dropped.
    }
}

void print_error(const std::string& text) noexcept {
    try {
        print(text);
    } catch (const std::exception&) {
        // Dropped.
    }
}

void print_error(const std::exception& e) noexcept {
    try {
        print(exception_text(e));
    } catch (const std::exception&) {
        // Dropped.
    }
}

void print_error(const std::string& text, const std::exception& e) noexcept {
    try {
        // No separator is added: "Open: " and "denied" print as "Open: denied", so the caller's
        // text must end with its own.
        print(text + exception_text(e));
    } catch (const std::exception&) {
        // Dropped.
    }
}

namespace detail {

// Renders "Failed to close device %1" with the argument "sda" as "Failed to close device sda". The
// views point into the caller's arguments, which live until this returns. If rendering fails,
// nothing is logged or printed.
void log_exception_positional(std::string_view format, const std::string_view* args, size_t count,
                              const std::exception& e, bool print) noexcept {
    try {
        std::string text;
        {
            exc::errno_guard_t keep;
            text = format_positional(format, args, count);
        }
        if (print) {
            log_and_print_exception(text, e);
        } else {
            log_exception(text, e);
        }
    } catch (const std::exception&) {
        // Dropped.
    }
}

void log_exception_positional_w(const std::wstring& format, const std::wstring* args, size_t count,
                                const std::exception& e) noexcept {
    try {
        std::string text;
        {
            exc::errno_guard_t keep;
            // The format is passed as a C string, so it ends at its first null character.
            text = util::wide_to_mb(
                format_positional_w(format.c_str(), std::vector<std::wstring>(args, args + count)));
        }
        log_exception(text, e);
    } catch (const std::exception&) {
        // Dropped.
    }
}

}  // namespace detail
}  // namespace logging
