#include "CommonLib/logging/log_exception.h"

#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/logging/log_section.h"

namespace logging {
namespace {

std::string exception_text(const std::exception& e) {
    const char* what = e.what();
    return what != nullptr ? std::string(what) : std::string();
}

}  // namespace

void log_exception(const std::exception& e) noexcept {
    try {
        general_section().error(exception_text(e));
    } catch (const std::exception&) {
        // Dropped.
    }
}

void log_exception(const std::string& text, const std::exception& e) noexcept {
    try {
        general_section().error(text);
        general_section().error(exception_text(e));
    } catch (const std::exception&) {
        // Dropped.
    }
}

namespace detail {

void log_exception_positional(std::string_view format, const std::string_view* args, size_t count,
                              const std::exception& e) noexcept {
    try {
        std::string text;
        {
            exc::errno_guard_t keep;
            text = format_positional(format, args, count);
        }
        log_exception(text, e);
    } catch (const std::exception&) {
        // Dropped.
    }
}

}  // namespace detail
}  // namespace logging
