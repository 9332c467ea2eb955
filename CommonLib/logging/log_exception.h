// Logging of caught exceptions on the general section, for thread bodies, joins, device
// closes and other places that end an error's way up:
//
//   catch (const std::exception& e) {
//       logging::log_exception("Failed to close device %1", name, e);
//   }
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

namespace detail {
void log_exception_positional(std::string_view format, const std::string_view* args, size_t count,
                              const std::exception& e) noexcept;
template <typename T>
constexpr bool is_text_arg = std::is_convertible<const T&, std::string_view>::value;
}  // namespace detail

// The format rendered with format_positional (strings only, "%N" placeholders), then as
// log_exception(text, e).
template <typename A1, typename = std::enable_if_t<detail::is_text_arg<A1>>>
void log_exception(const std::string& format, const A1& a1, const std::exception& e) noexcept {
    const std::string_view args[] = {a1};
    detail::log_exception_positional(format, args, 1, e);
}
template <typename A1, typename A2,
          typename = std::enable_if_t<detail::is_text_arg<A1> && detail::is_text_arg<A2>>>
void log_exception(const std::string& format, const A1& a1, const A2& a2, const std::exception& e) noexcept {
    const std::string_view args[] = {a1, a2};
    detail::log_exception_positional(format, args, 2, e);
}
template <typename A1, typename A2, typename A3,
          typename =
              std::enable_if_t<detail::is_text_arg<A1> && detail::is_text_arg<A2> && detail::is_text_arg<A3>>>
void log_exception(const std::string& format, const A1& a1, const A2& a2, const A3& a3,
                   const std::exception& e) noexcept {
    const std::string_view args[] = {a1, a2, a3};
    detail::log_exception_positional(format, args, 3, e);
}

}  // namespace logging
