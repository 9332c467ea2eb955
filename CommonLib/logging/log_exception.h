// Logging of caught exceptions, for thread bodies, joins, device closes and other places that
// end an error's way up:
//
//   catch (const std::exception& e) {
//       logging::log_exception("Failed to close device %1", name, e);
//   }
//
// The log forms write error records through a section named "" on the process log. The print
// forms also hand the text to the standard-output multiplexor's WriteError
// (CCommonLibCtx::Instance()->GetCoutMultiplexor()), which passes it to the registered
// stdin/stdout redirectors or, when there is none, logs it on the "cli" section.
//
// None of them throws to its caller; a record that cannot be built is dropped.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

namespace logging {

// One error record with the exception's text.
void log_exception(const std::exception& e) noexcept;
// Two error records: `text`, then the exception's text.
void log_exception(const std::string& text, const std::exception& e) noexcept;
// The wide text converted with util::wide_to_mb, then as above.
void log_exception(const std::wstring& text, const std::exception& e) noexcept;

// log_exception(e), then print the exception's text.
void log_and_print_exception(const std::exception& e) noexcept;
// log_exception(text, e), then print text + "\n" + the exception's text.
void log_and_print_exception(const std::string& text, const std::exception& e) noexcept;

// Print `text`; the exception's text; `text` directly followed by the exception's text.
void print_error(const std::string& text) noexcept;
void print_error(const std::exception& e) noexcept;
void print_error(const std::string& text, const std::exception& e) noexcept;

namespace detail {
void log_exception_positional(std::string_view format, const std::string_view* args, size_t count,
                              const std::exception& e, bool print) noexcept;
void log_exception_positional_w(const std::wstring& format, const std::wstring* args, size_t count,
                                const std::exception& e) noexcept;
template <typename T>
constexpr bool is_text_arg = std::is_convertible<const T&, std::string_view>::value;
template <typename... T>
using if_text_args_t = std::enable_if_t<(is_text_arg<T> && ...)>;
}  // namespace detail

// The format rendered with format_positional (strings only, "%N" placeholders), then as
// log_exception(text, e).
template <typename A1, typename = detail::if_text_args_t<A1>>
void log_exception(const std::string& format, const A1& a1, const std::exception& e) noexcept {
    const std::string_view args[] = {a1};
    detail::log_exception_positional(format, args, 1, e, false);
}
template <typename A1, typename A2, typename = detail::if_text_args_t<A1, A2>>
void log_exception(const std::string& format, const A1& a1, const A2& a2, const std::exception& e) noexcept {
    const std::string_view args[] = {a1, a2};
    detail::log_exception_positional(format, args, 2, e, false);
}
template <typename A1, typename A2, typename A3, typename = detail::if_text_args_t<A1, A2, A3>>
void log_exception(const std::string& format, const A1& a1, const A2& a2, const A3& a3,
                   const std::exception& e) noexcept {
    const std::string_view args[] = {a1, a2, a3};
    detail::log_exception_positional(format, args, 3, e, false);
}

// Wide forms: format_positional_w, util::wide_to_mb, then log_exception(text, e).
inline void log_exception(const std::wstring& format, const std::wstring& a1,
                          const std::exception& e) noexcept {
    detail::log_exception_positional_w(format, &a1, 1, e);
}
void log_exception(const std::wstring& format, const std::wstring& a1, const std::wstring& a2,
                   const std::exception& e) noexcept;
void log_exception(const std::wstring& format, const std::wstring& a1, const std::wstring& a2,
                   const std::wstring& a3, const std::exception& e) noexcept;

// The format rendered with format_positional, then as log_and_print_exception(text, e).
template <typename A1, typename = detail::if_text_args_t<A1>>
void log_and_print_exception(const std::string& format, const A1& a1, const std::exception& e) noexcept {
    const std::string_view args[] = {a1};
    detail::log_exception_positional(format, args, 1, e, true);
}
template <typename A1, typename A2, typename = detail::if_text_args_t<A1, A2>>
void log_and_print_exception(const std::string& format, const A1& a1, const A2& a2,
                             const std::exception& e) noexcept {
    const std::string_view args[] = {a1, a2};
    detail::log_exception_positional(format, args, 2, e, true);
}
template <typename A1, typename A2, typename A3, typename = detail::if_text_args_t<A1, A2, A3>>
void log_and_print_exception(const std::string& format, const A1& a1, const A2& a2, const A3& a3,
                             const std::exception& e) noexcept {
    const std::string_view args[] = {a1, a2, a3};
    detail::log_exception_positional(format, args, 3, e, true);
}

}  // namespace logging
