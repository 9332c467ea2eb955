// range_cast<To>: range-tested narrowing of one number type to another, for every place a
// wider value is stored in a narrower field (sizes handed to calls taking an int, 32-bit
// length fields, calendar fields, option values).
//
//   const int n = range_cast<int>(buffer.size());   // throws instead of wrapping
//
// A value that does not fit raises exc::CRuntimeExcWithStack with the cast error
// "Unable to cast value from [%1] to [%2]. Value: [%3]": %1 and %2 the type codes of the
// source and target (the platform's type-information names: "c" char, "h" unsigned char,
// "s" short, "t" unsigned short, "i" int, "j" unsigned int, "l" long, "m" unsigned long,
// "f" float, "d" double), %3 the value rendered by format_arg for the source type. errno is
// left as the failing code set it. Pure; safe in any thread.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>
#include <typeinfo>

#include "CommonLib/errors/runtime_exc_with_stack.h"

namespace exc {

// Throws the cast error for `value` of type From narrowed to To.
template <typename From, typename To>
[[noreturn]] void throw_cast_error(const From& value) {
    throw CRuntimeExcWithStack("Unable to cast value from [%1] to [%2]. Value: [%3]", typeid(From).name(),
                               typeid(To).name(), value);
}

}  // namespace exc

namespace exc {
namespace detail {

// Whether the floating value lies inside the range of the integer type I, bounds tested
// before any conversion (converting an out-of-range floating value is undefined).
template <typename I, typename F>
bool floating_within(F value) {
    const F low = static_cast<F>(std::numeric_limits<I>::min());                   // 0 or -2^k: exact
    const F high = std::ldexp(static_cast<F>(1), std::numeric_limits<I>::digits);  // max + 1: exact
    return value >= low && value < high;
}

template <typename T>
constexpr bool is_negative(T value) {
    if constexpr (std::is_signed<T>::value) {
        return value < T{};
    } else {
        (void)value;
        return false;
    }
}

template <typename To, typename From>
bool fits(From value, To& converted) {
    if constexpr (std::is_integral<From>::value && std::is_integral<To>::value) {
        converted = static_cast<To>(value);
        // The round trip alone passes same-width sign changes (unsigned 4294967295 -> int -1
        // -> back), so the signs must agree too.
        return static_cast<From>(converted) == value && is_negative(converted) == is_negative(value);
    } else if constexpr (std::is_floating_point<From>::value && std::is_integral<To>::value) {
        if (!floating_within<To>(value)) {
            return false;  // NaN fails here as well
        }
        converted = static_cast<To>(value);
        return static_cast<From>(converted) == value;  // a fraction does not survive
    } else if constexpr (std::is_integral<From>::value && std::is_floating_point<To>::value) {
        converted = static_cast<To>(value);
        return floating_within<From>(converted) && static_cast<From>(converted) == value;
    } else {
        if (std::isfinite(value) && std::fabs(static_cast<long double>(value)) >
                                        static_cast<long double>(std::numeric_limits<To>::max())) {
            return false;
        }
        converted = static_cast<To>(value);
        return static_cast<From>(converted) == value;  // NaN never equals itself
    }
}

}  // namespace detail
}  // namespace exc

// `value` as To when To holds it exactly; otherwise the cast error with the codes of From and
// To. Integers: exactly the values in the range of To pass (a negative value never fits an
// unsigned target). Floating values must convert without loss; a NaN never passes, not even
// to its own type.
template <typename To, typename From>
To range_cast(From value) {
    static_assert(std::is_arithmetic<To>::value && std::is_arithmetic<From>::value,
                  "range_cast takes number types");
    To converted{};
    if (!exc::detail::fits<To, From>(value, converted)) {
        exc::throw_cast_error<From, To>(value);
    }
    return converted;
}
