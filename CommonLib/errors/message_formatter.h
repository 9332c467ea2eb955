// The message formatter: the engines that substitute already rendered argument texts into a
// format text with numbered ("%1", "%2", ...) and, in the main engine, sequential ("{}")
// placeholders.
//
//   format_message_v(text, len, {"data"})        // "Share %1 already exists": "Share data already exists"
//   format_positional("[%1]:%2", host, port)     // endpoints, paths, command lines: strings only
//   format_positional_w(L"%1 %2", wide1, wide2)  // wide text twin
//
// The three engines differ in small, deliberate ways (see each contract): only
// format_message_v knows "{}", notes skipped arguments and never throws. The typed front-end
// that renders arbitrary arguments first is format_message<Args...> (format_message.h).
// All engines are pure, reentrant functions; any thread may call them at any time.
#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Number of arguments whose use format_message_v tracks; with more arguments no
// "Skipped arguments" note is added.
constexpr size_t kFormatMessageTrackedArgs = 256;

// Substitutes `args` into the `length` bytes at `text` (need not be zero-terminated).
// - No arguments: the text is returned unchanged (neither "%N" nor "{}" is processed).
// - "%N" (a '%' followed by a base-10 number read like strtol: optional white space, optional
//   sign, digits; saturating) takes argument N when 1 <= N <= count; any other number leaves
//   "%" and the characters read exactly as they stand; a '%' without a number stays "%"
//   ("%%1" gives "%" and argument 1).
// - "{}" takes the next argument in order ("%N" does not move that counter); beyond the last
//   argument it stays "{}". A lone "{" or "}" is plain text.
// - Argument texts are inserted as they are and never scanned again.
// - When there are at most 256 arguments and some were never substituted, the note
//   "." (unless the result is empty or already ends in '.') + " Skipped arguments: " +
//   "[text];" per skipped argument is appended.
// Never throws: a standard exception inside gives format_message_error(text, exception).
std::string format_message_v(const char* text, size_t length, const std::vector<std::string>& args) noexcept;

// format_message_v over `count` text views at `args` (valid for the call): the same result.
std::string format_message_views(const char* text, size_t length, const std::string_view* args,
                                 size_t count) noexcept;

// The fallback text of a failed formatting: format + ". Message format error: [" + what() + "]";
// the empty string if even that cannot be built. Never throws.
std::string format_message_error(const std::string& format, const std::exception& error) noexcept;

// Plain positional engine over text views: "%N" only, no "{}", no note, no exception handling.
// With no arguments the format is returned unprocessed. A '%' that is the last character is
// dropped (when there are arguments); an out-of-range "%N" stays as written. `args` points to
// `count` views that must stay valid for the call. Allocation failures propagate.
std::string format_positional(std::string_view format, const std::string_view* args, size_t count);

// Wide-text twin of format_positional for a zero-terminated wide format. Placeholders are
// processed also without arguments; an out-of-range "%N" is written as "%" and N in plain
// decimal ("%007" gives "%7"); a '%' at the end stays "%". Allocation failures propagate.
std::wstring format_positional_w(const wchar_t* format, const std::vector<std::wstring>& args);

namespace exc {
namespace detail {

template <typename T>
struct is_text_view_arg : std::bool_constant<std::is_convertible<const T&, std::string_view>::value &&
                                             !std::is_same<std::decay_t<T>, std::nullptr_t>::value> {};

}  // namespace detail
}  // namespace exc

// Front-end of format_positional: each argument is a std::string, a C string or a text view;
// they are passed as views, without copying. C-string arguments must not be null.
template <typename A1, typename... Args,
          typename = std::enable_if_t<exc::detail::is_text_view_arg<A1>::value &&
                                      (exc::detail::is_text_view_arg<Args>::value && ...)>>
std::string format_positional(std::string_view format, const A1& a1, const Args&... args) {
    const std::array<std::string_view, 1 + sizeof...(Args)> views{
        {std::string_view(a1), std::string_view(args)...}};
    return format_positional(format, views.data(), views.size());
}

// Front-end of format_positional_w: copies one to three wide-string arguments into the list.
inline std::wstring format_positional_w(const wchar_t* format, const std::wstring& a1) {
    return format_positional_w(format, std::vector<std::wstring>{a1});
}
inline std::wstring format_positional_w(const wchar_t* format, const std::wstring& a1,
                                        const std::wstring& a2) {
    return format_positional_w(format, std::vector<std::wstring>{a1, a2});
}
inline std::wstring format_positional_w(const wchar_t* format, const std::wstring& a1, const std::wstring& a2,
                                        const std::wstring& a3) {
    return format_positional_w(format, std::vector<std::wstring>{a1, a2, a3});
}
