// format_message<Args...>: the typed call that builds every message of the system from a
// format text and one or more arguments of mixed kinds. It never throws.
//
//   format_message("Write %1 lines to agent %2 stdin", count, name);
//   format_message("Name: [{}], FileType: [{}], Size: {}", name, type, size);
//
// Each argument is rendered exactly once, in argument order, with format_arg<T>
// (format_arg.h), strings and C strings without a copy; the texts are then substituted by
// format_message_views (message_formatter.h), which owns every placeholder rule and the
// "Skipped arguments" note.
//
// errno: the front-end does not keep errno (allocation and number conversion may change it);
// format_message_keeping_errno and exc::errno_guard_t do, for throw sites and log calls.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "CommonLib/errors/errno_guard.h"
#include "CommonLib/errors/format_arg.h"
#include "CommonLib/errors/message_formatter.h"

namespace exc {
namespace detail {

// The text of one argument, as a view: the text kinds are looked at where they are (their
// format_arg form is the bytes as they stand), every other kind is rendered into `storage`.
template <typename T>
std::string_view format_arg_view(const T& value, std::string& storage) noexcept {
    if constexpr (std::is_same<T, std::string>::value || std::is_same<T, std::string_view>::value) {
        return std::string_view(value);
    } else if constexpr (std::is_same<T, const char*>::value || std::is_same<T, char*>::value) {
        return value != nullptr ? std::string_view(value) : std::string_view();
    } else if constexpr (std::is_array<T>::value && std::is_same<std::remove_extent_t<T>, char>::value) {
        size_t n = 0;
        while (n < std::extent<T>::value && value[n] != '\0') {
            ++n;
        }
        return std::string_view(value, n);
    } else {
        storage = format_arg(value);
        return storage;
    }
}

template <typename... Args>
std::string format_message_impl(const char* format, size_t length, const Args&... args) noexcept {
    // Rendered texts live here for the call; numbers fit the strings' own small buffers.
    std::array<std::string, sizeof...(Args)> storage;
    size_t next = 0;
    const std::array<std::string_view, sizeof...(Args)> views{{format_arg_view(args, storage[next++])...}};
    return format_message_views(format, length, views.data(), views.size());
}

}  // namespace detail
}  // namespace exc

// The format as a C string (measured up to its first zero; must not be null) and one or more
// arguments. A renderer that fails shows "[Cannot format argument. Exception: ...]" in its
// own place; a failure of the substitution gives the unexpanded format followed by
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
