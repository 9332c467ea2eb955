#include "CommonLib/errors/message_formatter.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <sstream>

namespace {

// The number after a '%', read the way strtol reads base 10 but only inside [p, end).
struct placeholder_number_t {
    bool found = false;
    long long value = 0;
    size_t consumed = 0;  // characters after the '%' that belong to the number
};

template <typename Ch>
bool is_c_space(Ch c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename Ch>
placeholder_number_t read_number(const Ch* p, const Ch* end) {
    placeholder_number_t result;
    const Ch* q = p;
    while (q != end && is_c_space(*q)) {
        ++q;
    }
    bool negative = false;
    if (q != end && (*q == '+' || *q == '-')) {
        negative = *q == '-';
        ++q;
    }
    if (q == end || *q < '0' || *q > '9') {
        return result;  // no digit: nothing is consumed
    }
    // Saturate like strtol: the magnitude is capped at the bound of the sign.
    const unsigned long long limit = negative ? static_cast<unsigned long long>(LLONG_MAX) + 1u
                                              : static_cast<unsigned long long>(LLONG_MAX);
    unsigned long long magnitude = 0;
    while (q != end && *q >= '0' && *q <= '9') {
        const unsigned digit = static_cast<unsigned>(*q - '0');
        if (magnitude > (limit - digit) / 10u) {
            magnitude = limit;
        } else {
            magnitude = magnitude * 10u + digit;
        }
        ++q;
    }
    result.found = true;
    result.consumed = static_cast<size_t>(q - p);
    if (negative) {
        result.value = magnitude == static_cast<unsigned long long>(LLONG_MAX) + 1u
                           ? LLONG_MIN
                           : -static_cast<long long>(magnitude);
    } else {
        result.value = static_cast<long long>(magnitude);
    }
    return result;
}

constexpr size_t kNoArgument = static_cast<size_t>(-1);

// The narrow engines' placeholder at `p` (a '%') for `count` arguments: the 0-based index of
// the argument it names; or kNoArgument, with the text as written ("%" and the number read, if
// any) appended to `out` (a std::string or a text_builder_t). Either way `p` moves past the '%' and its
// number.
template <typename Out>
size_t take_placeholder(const char*& p, const char* end, size_t count, Out& out) {
    const char* after = p + 1;
    // The common "%1" to "%9", read as read_number would read it.
    if (after != end && *after >= '1' && *after <= '9' &&
        (after + 1 == end || after[1] < '0' || after[1] > '9')) {
        const size_t value = static_cast<size_t>(*after - '0');
        if (value <= count) {
            p = after + 1;
            return value - 1;
        }
    }
    const placeholder_number_t n = read_number(after, end);
    if (!n.found) {
        out.push_back('%');
        p = after;
        return kNoArgument;
    }
    p = after + n.consumed;
    if (n.value >= 1 && static_cast<unsigned long long>(n.value) <= count) {
        return static_cast<size_t>(n.value - 1);
    }
    out.push_back('%');
    out.append(after, n.consumed);
    return kNoArgument;
}

// Which of the first 256 arguments were substituted; four words on the stack.
class used_set_t {
public:
    void mark(size_t index) {
        if (index < kFormatMessageTrackedArgs) {
            bits_[index / 64] |= uint64_t{1} << (index % 64);
        }
    }
    bool test(size_t index) const { return (bits_[index / 64] >> (index % 64)) & 1u; }

private:
    uint64_t bits_[kFormatMessageTrackedArgs / 64] = {};
};

// The result under construction: on the stack while it is short, so that a typical message
// costs the one allocation of the std::string handed back.
class text_builder_t {
public:
    void append(const char* p, size_t n) {
        if (n == 0) {
            return;  // an empty view may have no data pointer at all
        }
        if (!on_heap_) {
            if (n <= sizeof stack_ - size_) {
                std::memcpy(stack_ + size_, p, n);
                size_ += n;
                return;
            }
            heap_.reserve(2 * (size_ + n));
            heap_.assign(stack_, size_);
            on_heap_ = true;
        }
        heap_.append(p, n);
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    void push_back(char c) { append(&c, 1); }
    size_t size() const { return on_heap_ ? heap_.size() : size_; }
    bool empty() const { return size() == 0; }
    char back() const { return on_heap_ ? heap_.back() : stack_[size_ - 1]; }
    void truncate(size_t n) {
        if (on_heap_) {
            heap_.resize(n);
        } else {
            size_ = n;
        }
    }
    std::string take() { return on_heap_ ? std::move(heap_) : std::string(stack_, size_); }

private:
    char stack_[1024];
    size_t size_ = 0;
    bool on_heap_ = false;
    std::string heap_;
};

void append_skipped_note(text_builder_t& result, const std::string_view* args, size_t count,
                         const used_set_t& used) {
    bool any_skipped = false;
    for (size_t i = 0; i < count; ++i) {
        if (!used.test(i)) {
            any_skipped = true;
            break;
        }
    }
    if (!any_skipped) {
        return;
    }
    if (!result.empty() && result.back() != '.') {
        result.push_back('.');
    }
    result.append(" Skipped arguments: ");
    const size_t mark = result.size();
    try {
        for (size_t i = 0; i < count; ++i) {
            if (!used.test(i)) {
                result.push_back('[');
                result.append(args[i]);
                result.append("];");
            }
        }
    } catch (const std::exception&) {
        // A list that cannot be built is left out; the note itself still says arguments were skipped.
        result.truncate(mark);
    }
}

std::string format_message_impl(const char* text, size_t length, const std::string_view* args, size_t count) {
    if (count == 0) {
        return std::string(text, length);
    }
    text_builder_t result;
    used_set_t used;
    size_t brace_counter = 0;

    const char* p = text;
    const char* const end = text + length;
    while (true) {
        const char* run = p;
        while (p != end && *p != '%' && !(*p == '{' && p + 1 != end && p[1] == '}')) {
            ++p;
        }
        result.append(run, static_cast<size_t>(p - run));
        if (p == end) {
            break;
        }
        if (*p == '%') {
            const size_t index = take_placeholder(p, end, count, result);
            if (index != kNoArgument) {
                result.append(args[index]);
                used.mark(index);
            }
            continue;
        }
        // "{}"
        if (brace_counter < count) {
            result.append(args[brace_counter]);
            used.mark(brace_counter);
        } else {
            result.append("{}");
        }
        ++brace_counter;
        p += 2;
    }
    if (count <= kFormatMessageTrackedArgs) {
        append_skipped_note(result, args, count, used);
    }
    return result.take();
}

}  // namespace

std::string format_message_views(const char* text, size_t length, const std::string_view* args,
                                 size_t count) noexcept {
    try {
        return format_message_impl(text, length, args, count);
    } catch (const std::exception& e) {
        try {
            return format_message_error(std::string(text, length), e);
        } catch (const std::exception&) {
            return std::string();
        }
    }
}

std::string format_message_v(const char* text, size_t length, const std::vector<std::string>& args) noexcept {
    try {
        const std::vector<std::string_view> views(args.begin(), args.end());
        return format_message_views(text, length, views.data(), views.size());
    } catch (const std::exception& e) {
        try {
            return format_message_error(std::string(text, length), e);
        } catch (const std::exception&) {
            return std::string();
        }
    }
}

std::string format_message_error(const std::string& format, const std::exception& error) noexcept {
    try {
        const char* what = error.what();
        std::string result;
        result.reserve(format.size() + 64);
        result += format;
        result += ". Message format error: [";
        result += what != nullptr ? what : "";
        result += "]";
        return result;
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string format_positional(std::string_view format, const std::string_view* args, size_t count) {
    if (count == 0) {
        return std::string(format);
    }
    size_t room = format.size();
    for (size_t i = 0; i < count; ++i) {
        room += args[i].size();
    }
    std::string result;
    result.reserve(room);

    const char* p = format.data();
    const char* const end = p + format.size();
    while (true) {
        const char* run = p;
        while (p != end && *p != '%') {
            ++p;
        }
        result.append(run, static_cast<size_t>(p - run));
        if (p == end || p + 1 == end) {
            break;  // a trailing '%' is dropped
        }
        const size_t index = take_placeholder(p, end, count, result);
        if (index != kNoArgument) {
            result.append(args[index].data(), args[index].size());
        }
    }
    return result;
}

std::wstring format_positional_w(const wchar_t* format, const std::vector<std::wstring>& args) {
    const wchar_t* p = format;
    const wchar_t* const end = format + std::wcslen(format);
    std::wostringstream out;
    while (p != end) {
        if (*p != L'%') {
            out.put(*p);
            ++p;
            continue;
        }
        const wchar_t* after = p + 1;
        const placeholder_number_t n = read_number(after, end);
        if (!n.found) {
            out.put(L'%');
            p = after;
            continue;
        }
        if (n.value >= 1 && static_cast<unsigned long long>(n.value) <= args.size()) {
            out << args[static_cast<size_t>(n.value - 1)];
        } else {
            // Written in plain decimal, so "%007" and "% 7" both read "%7".
            out << L'%' << std::to_wstring(n.value);
        }
        p = after + n.consumed;
    }
    return out.str();
}
