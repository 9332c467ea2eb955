// format_message<Args...>: the typed call that builds every message of the system from a
// format text and one or more arguments of mixed kinds. It never throws.
//
//   format_message("Write %1 lines to agent %2 stdin", count, name);
//   format_message("Name: [{}], FileType: [{}], Size: {}", name, type, size);
//
// Each argument is rendered exactly once, in argument order, with format_arg<T>
// (format_arg.h); the texts are then substituted by format_message_v (message_formatter.h),
// which owns every placeholder rule and the "Skipped arguments" note.
//
// errno: the front-end does not keep errno (allocation and number conversion may change it);
// format_message_keeping_errno and exc::errno_guard_t do, for throw sites and log calls.
#pragma once

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/format_arg.h"
#include "CommonLib/errors/message_formatter.h"

namespace exc {
namespace detail {

template <typename... Args>
std::string format_message_impl(const char* format, size_t length, const Args&... args) noexcept {
    std::vector<std::string> texts;
    try {
        texts.reserve(sizeof...(Args));
        (texts.push_back(format_arg(args)), ...);
    } catch (const std::exception& e) {
        try {
            return format_message_error(std::string(format, length), e);
        } catch (const std::exception&) {
            return std::string();
        }
    }
    return format_message_v(format, length, texts);
}

}  // namespace detail
}  // namespace exc

// The format as a C string (measured up to its first zero; must not be null) and one or more
// arguments. A renderer that fails shows "[Cannot format argument. Exception: ...]" in its
// own place; a failure to build the argument list gives the unexpanded format followed by
// ". Message format error: [" + what() + "]".
template <typename A1, typename... Args>
std::string format_message(const char* format, const A1& a1, const Args&... args) noexcept {
    return exc::detail::format_message_impl(format, std::strlen(format), a1, args...);
}

// The same with a std::string format, used over its whole size (embedded zeros included).
template <typename A1, typename... Args>
std::string format_message(const std::string& format, const A1& a1, const Args&... args) noexcept {
    return exc::detail::format_message_impl(format.data(), format.size(), a1, args...);
}

// format_message with errno saved before and restored after the formatting.
template <typename Format, typename A1, typename... Args>
std::string format_message_keeping_errno(const Format& format, const A1& a1, const Args&... args) noexcept {
    exc::errno_guard_t keep;
    return format_message(format, a1, args...);
}
