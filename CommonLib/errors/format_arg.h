// Argument renderers: the one fixed text form of each kind of message argument, so that logs,
// exception texts and protocol texts show values alike.
//
//   to_text(65u)                      // "65"
//   format_arg(boost::optional<int>()) // "undefined"; never throws
//   stream_to_text(true)              // "1" (stream form, for callers of format_positional)
//
// Text forms (to_text<T>; format_arg<T> gives the same when nothing fails):
//   std::string, text view             the bytes as they are
//   const char* / char*                up to the terminating zero; null gives ""
//   char[N]                            up to the first zero within the array
//   std::wstring, wide C strings       UTF-8 (util::wide_to_utf8)
//   bool                               "true" / "false"
//   integers                           decimal, no grouping, no '+'; unsigned char is a number
//   char                               the character itself
//   float, double                      stream output, "C" locale (a float widened to double)
//   std::chrono / boost::chrono        "[<days>d ]HH:MM:SS.mmm" of the duration
//   boost::filesystem::path            the Boost.Filesystem stream form: "..." with '&' before '"' and '&'
//   boost::optional<T>                 "undefined" when empty, else the form of T
//   boost::shared_ptr<T>               the readable name of the pointer type, never its value
//   a class with its own operator<<    what that operator writes
//   anything else                      the readable type name (Boost.TypeIndex pretty name)
//
// Extension point: a component gives its own type a text form by specialising
// format_arg_traits in the header that defines the type, so every user sees the same form:
//
//   template <> struct format_arg_traits<guid::guid_t> {
//       static std::string to_text(const guid::guid_t& g);
//   };
//   // A whole class family, e.g. every authenticator, through its virtual description:
//   template <typename T>
//   struct format_arg_traits<T, std::enable_if_t<std::is_base_of<identity::IGssAuthenticatorImpl, T>::value>>
//   {
//       static std::string to_text(const T& a) { return a.GetDescription(); }
//   };
//
// All renderers are pure and keep no state; any thread may call them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/chrono/duration.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/type_index.hpp>

namespace boost {
namespace filesystem {
class path;
}  // namespace filesystem
}  // namespace boost

// "true" or "false".
std::string bool_to_text(bool value);

// The text of a duration given in nanoseconds: "<days>d " when at least one whole day, then
// HH:MM:SS.mmm with the milliseconds truncated ("1d 02:03:04.005"). Allocation failures only.
std::string duration_to_text(int64_t nanoseconds);

// The value rounded half-up to `decimals` digits after the point (0 keeps it unrounded; NaN
// gives 0), then written as a default stream writes it: six significant digits, so 1234567.891
// with 2 decimals gives "1.23457e+06".
template <typename T>
std::string to_text_rounded(T value, unsigned decimals);

// The stream text of a number or bool with default stream settings in the "C" locale: bool
// gives "1"/"0" (no bool-alpha). The number text callers hand to format_positional.
// Allocation failures propagate.
template <typename T>
std::string stream_to_text(const T& value);

namespace exc {
namespace detail {

std::string integer_to_text(long long value);
std::string unsigned_to_text(unsigned long long value);
std::string floating_to_text(double value);
std::string wide_to_text(const wchar_t* text, size_t length);
std::string path_to_text(const boost::filesystem::path& path);
std::string rounded_to_text(double value, unsigned decimals);
std::string cannot_format_text(const std::exception& error) noexcept;

template <typename T, typename = void>
struct has_stream_output : std::false_type {};
template <typename T>
struct has_stream_output<T, std::void_t<decltype(std::declval<std::ostream&>() << std::declval<const T&>())>>
    : std::true_type {};

std::string stream_object_to_text(const void* object, void (*write)(std::ostream&, const void*));

template <typename T>
std::string readable_type_name() {
    return boost::typeindex::type_id_with_cvr<T>().pretty_name();
}

}  // namespace detail
}  // namespace exc

// The renderer of one argument kind: `static std::string to_text(const T&)`. The primary
// template covers classes with their own stream output and, failing that, names the type.
// Specialise it for a type whose component defines another text form (see the file comment).
template <typename T, typename Enable = void>
struct format_arg_traits {
    static std::string to_text(const T& value) {
        if constexpr (std::is_class<T>::value && exc::detail::has_stream_output<T>::value) {
            return exc::detail::stream_object_to_text(
                &value, [](std::ostream& os, const void* p) { os << *static_cast<const T*>(p); });
        } else {
            (void)value;
            return exc::detail::readable_type_name<T>();
        }
    }
};

// The text form of `value` (see the file comment). May throw what the conversion throws.
template <typename T>
std::string to_text(const T& value) {
    return format_arg_traits<T>::to_text(value);
}

// to_text guarded: a standard exception of the conversion gives
// "[Cannot format argument. Exception: " + what() + "]" in place of the value. Never throws.
template <typename T>
std::string format_arg(const T& value) noexcept {
    try {
        return format_arg_traits<T>::to_text(value);
    } catch (const std::exception& e) {
        return exc::detail::cannot_format_text(e);
    }
}

// ---- Built-in kinds ----------------------------------------------------------------------

template <>
struct format_arg_traits<std::string> {
    static std::string to_text(const std::string& value) { return value; }
};

template <>
struct format_arg_traits<std::string_view> {
    static std::string to_text(std::string_view value) { return std::string(value); }
};

template <>
struct format_arg_traits<const char*> {
    static std::string to_text(const char* value) {
        return value != nullptr ? std::string(value) : std::string();
    }
};

template <>
struct format_arg_traits<char*> {
    static std::string to_text(const char* value) { return format_arg_traits<const char*>::to_text(value); }
};

template <size_t N>
struct format_arg_traits<char[N]> {
    static std::string to_text(const char (&value)[N]) {
        size_t n = 0;
        while (n < N && value[n] != '\0') {
            ++n;
        }
        return std::string(value, n);
    }
};

template <>
struct format_arg_traits<std::wstring> {
    static std::string to_text(const std::wstring& value) {
        return exc::detail::wide_to_text(value.data(), value.size());
    }
};

template <>
struct format_arg_traits<const wchar_t*> {
    static std::string to_text(const wchar_t* value) {
        return value != nullptr ? exc::detail::wide_to_text(value, std::char_traits<wchar_t>::length(value))
                                : std::string();
    }
};

template <>
struct format_arg_traits<wchar_t*> {
    static std::string to_text(const wchar_t* value) {
        return format_arg_traits<const wchar_t*>::to_text(value);
    }
};

template <size_t N>
struct format_arg_traits<wchar_t[N]> {
    static std::string to_text(const wchar_t (&value)[N]) {
        size_t n = 0;
        while (n < N && value[n] != L'\0') {
            ++n;
        }
        return exc::detail::wide_to_text(value, n);
    }
};

template <>
struct format_arg_traits<bool> {
    static std::string to_text(bool value) { return bool_to_text(value); }
};

template <>
struct format_arg_traits<char> {
    static std::string to_text(char value) { return std::string(1, value); }
};

// Every other integer type, the byte types included, is written as a decimal number.
template <typename T>
struct format_arg_traits<T, std::enable_if_t<std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                                             !std::is_same<T, char>::value>> {
    static std::string to_text(T value) {
        if constexpr (std::is_signed<T>::value) {
            return exc::detail::integer_to_text(static_cast<long long>(value));
        } else {
            return exc::detail::unsigned_to_text(static_cast<unsigned long long>(value));
        }
    }
};

template <typename T>
struct format_arg_traits<T, std::enable_if_t<std::is_floating_point<T>::value>> {
    static std::string to_text(T value) { return exc::detail::floating_to_text(static_cast<double>(value)); }
};

template <typename Rep, typename Period>
struct format_arg_traits<std::chrono::duration<Rep, Period>> {
    static std::string to_text(const std::chrono::duration<Rep, Period>& value) {
        return duration_to_text(
            static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(value).count()));
    }
};

template <typename Rep, typename Period>
struct format_arg_traits<boost::chrono::duration<Rep, Period>> {
    static std::string to_text(const boost::chrono::duration<Rep, Period>& value) {
        return duration_to_text(
            static_cast<int64_t>(boost::chrono::duration_cast<boost::chrono::nanoseconds>(value).count()));
    }
};

template <>
struct format_arg_traits<boost::filesystem::path> {
    static std::string to_text(const boost::filesystem::path& value) {
        return exc::detail::path_to_text(value);
    }
};

template <typename T>
struct format_arg_traits<boost::optional<T>> {
    static std::string to_text(const boost::optional<T>& value) {
        return value ? format_arg_traits<T>::to_text(*value) : std::string("undefined");
    }
};

// A shared pointer is named by its type, never by the address it holds.
template <typename T>
struct format_arg_traits<boost::shared_ptr<T>> {
    static std::string to_text(const boost::shared_ptr<T>&) {
        return exc::detail::readable_type_name<boost::shared_ptr<T>>();
    }
};

template <typename T>
std::string stream_to_text(const T& value) {
    static_assert(std::is_arithmetic<T>::value && !std::is_same<T, char>::value,
                  "stream_to_text takes numbers and bool");
    if constexpr (std::is_same<T, bool>::value) {
        return value ? std::string("1") : std::string("0");
    } else if constexpr (std::is_integral<T>::value && std::is_signed<T>::value) {
        return exc::detail::integer_to_text(static_cast<long long>(value));
    } else if constexpr (std::is_integral<T>::value) {
        return exc::detail::unsigned_to_text(static_cast<unsigned long long>(value));
    } else {
        return exc::detail::floating_to_text(static_cast<double>(value));
    }
}

template <typename T>
std::string to_text_rounded(T value, unsigned decimals) {
    static_assert(std::is_floating_point<T>::value, "to_text_rounded takes floating-point values");
    return exc::detail::rounded_to_text(static_cast<double>(value), decimals);
}
