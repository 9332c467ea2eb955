// util::optional_value_t<T>: a value with a has-value flag, as the file records carry them.
// Unlike std::optional an absent value still holds whatever it held, since the records' binary
// forms write the value whether it is present or not and store what they read either way:
//
//   util::optional_value_t<uint64_t> size;      // absent, 0
//   size.set(5);                                // present, 5
//   format_message("Size: {}", size);           // "Size: 5"; "Size: undefined" when absent
//
// A plain value without locks.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "CommonLib/errors/format_arg.h"

namespace util {

template <typename T>
class optional_value_t {
public:
    // Absent, holding a value-initialised T.
    optional_value_t() : value_(), present_(false) {}
    // Present with `value`.
    optional_value_t(T value) : value_(std::move(value)), present_(true) {}

    bool has_value() const { return present_; }
    // The held value, present or not.
    const T& value() const { return value_; }
    T& value() { return value_; }

    // Present with `value`.
    void set(T value) {
        value_ = std::move(value);
        present_ = true;
    }
    // The value as read from a binary form: stored, present as the flag says.
    void assign(bool present, T value) {
        value_ = std::move(value);
        present_ = present;
    }
    // Absent; the held value stays.
    void reset() { present_ = false; }
    // Absent and value-initialised.
    void clear() {
        value_ = T();
        present_ = false;
    }

    bool operator==(const optional_value_t& other) const {
        return present_ == other.present_ && value_ == other.value_;
    }
    bool operator!=(const optional_value_t& other) const { return !(*this == other); }

private:
    T value_;
    bool present_;
};

}  // namespace util

// An absent value renders as "undefined"; a present one as its value, an enumeration as its number.
template <typename T>
struct format_arg_traits<util::optional_value_t<T>> {
    static std::string to_text(const util::optional_value_t<T>& value) {
        if (!value.has_value()) {
            return "undefined";
        }
        if constexpr (std::is_enum<T>::value) {
            using number_t = std::underlying_type_t<T>;
            return format_arg_traits<number_t>::to_text(static_cast<number_t>(value.value()));
        } else {
            return format_arg_traits<T>::to_text(value.value());
        }
    }
};
