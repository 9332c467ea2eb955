// Raise and rethrow: every layer that catches a failure adds one line naming its own
// operation and throws the same exception on; it never swallows or replaces the error.
//
//   try {
//       open_share(name);
//   } catch (const std::exception& e) {
//       exc::rethrow_with_trace("Failed to open share %1.", name, e);
//   }
//
// - An exc::exc_base_t is modified in place and rethrown, so its class (exc::CTimeIsOutExc,
//   ...), earlier lines, code and thread id are kept.
// - Any other standard exception becomes an exc::runtime_exc_t: its what() is the first
//   message line (a boost::system::system_error gives its error value as the code and its
//   text converted from the locale's multibyte form to UTF-8), then the new line.
// - errno is unchanged across the formatted forms.
//
// Precondition: call from within the handler of `e` itself (the operation rethrows the
// exception being handled). All forms are safe in any thread and never return.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/trace_info.h"

namespace exc {

enum class line_kind_t { message, trace };

// The core: adds `text` as a line of `kind` to `e`, merges `info` into its trace info (new
// keys added, existing keys kept, events appended) and rethrows (see the file comment).
[[noreturn]] void rethrow_with_context(line_kind_t kind, const std::string& text, const std::exception& e,
                                       const trace_info_t& info);

// Adds a message line (shown as it is) / a trace line (shown with "--tr:"); an empty text
// still adds an (empty) line.
[[noreturn]] void rethrow_with_message(const std::string& msg, const std::exception& e);
[[noreturn]] void rethrow_with_trace(const std::string& msg, const std::exception& e);
// The same, merging `info` into the exception's trace info.
[[noreturn]] void rethrow_with_message(const std::string& msg, const std::exception& e,
                                       const trace_info_t& info);
[[noreturn]] void rethrow_with_trace(const std::string& msg, const std::exception& e,
                                     const trace_info_t& info);

namespace detail {

template <typename T>
using bare_t = std::remove_cv_t<std::remove_reference_t<T>>;

// The trailing parameters of a formatted rethrow: text arguments, the exception and
// optionally a trace info. `args` counts the text arguments.
template <typename... Ts>
struct rethrow_tail {
    static constexpr size_t size = sizeof...(Ts);
    template <size_t I>
    using at = bare_t<std::tuple_element_t<I, std::tuple<Ts...>>>;

    static constexpr bool last_is_info() {
        if constexpr (size >= 1) {
            return std::is_same<at<size - 1>, trace_info_t>::value;
        } else {
            return false;
        }
    }
    static constexpr bool has_info = last_is_info();
    static constexpr size_t exception_index = has_info ? size - 2 : size - 1;
    static constexpr size_t args = size >= 2 + (has_info ? 1 : 0) ? exception_index : 0;

    template <size_t... I>
    static constexpr bool args_are_text(std::index_sequence<I...>) {
        return (std::is_convertible<const at<I>&, std::string>::value && ...);
    }
    static constexpr bool exception_ok() {
        if constexpr (args >= 1) {
            return std::is_base_of<std::exception, at<exception_index>>::value;
        } else {
            return false;
        }
    }
    static constexpr bool valid(size_t max_args) {
        if constexpr (args >= 1) {
            return args <= max_args && exception_ok() && args_are_text(std::make_index_sequence<args>{});
        } else {
            (void)max_args;
            return false;
        }
    }
};

template <typename Tuple, size_t... I>
std::string format_rethrow_line(const std::string& format, const Tuple& tail, std::index_sequence<I...>) {
    return format_message_keeping_errno(format, std::get<I>(tail)...);
}

template <typename... Ts>
[[noreturn]] void rethrow_formatted(line_kind_t kind, const std::string& format, const Ts&... tail) {
    using shape = rethrow_tail<Ts...>;
    const auto refs = std::forward_as_tuple(tail...);
    const std::string line = format_rethrow_line(format, refs, std::make_index_sequence<shape::args>{});
    const std::exception& e = std::get<shape::exception_index>(refs);
    if constexpr (shape::has_info) {
        rethrow_with_context(kind, line, e, std::get<shape::size - 1>(refs));
    } else {
        rethrow_with_context(kind, line, e, trace_info_t());
    }
}

constexpr size_t kMaxMessageArgs = 4;
constexpr size_t kMaxTraceArgs = 7;

}  // namespace detail

// Formatted message line: (format, a1 [, ... a4], e [, info]); the arguments are texts
// (std::string or C strings; render numbers first). The line is format_message(format,
// args...) built with errno kept.
template <typename... Ts>
[[noreturn]] std::enable_if_t<detail::rethrow_tail<Ts...>::valid(detail::kMaxMessageArgs)>
rethrow_with_message(const std::string& format, const Ts&... tail) {
    detail::rethrow_formatted(line_kind_t::message, format, tail...);
}

// Formatted trace line: (format, a1 [, ... a7], e [, info]); otherwise as above.
template <typename... Ts>
[[noreturn]] std::enable_if_t<detail::rethrow_tail<Ts...>::valid(detail::kMaxTraceArgs)> rethrow_with_trace(
    const std::string& format, const Ts&... tail) {
    detail::rethrow_formatted(line_kind_t::trace, format, tail...);
}

}  // namespace exc
