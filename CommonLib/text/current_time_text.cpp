/*
 * Formats a local calendar record as text and turns a failed conversion or an unusable snprintf
 * result into a fixed fallback text.
 */
#include "CommonLib/text/current_time_text.h"

#include <cstdio>

#include "CommonLib/text/calendar_time.h"

namespace util {

std::string get_current_time_text() {
    return get_time_text(::time(nullptr));
}

std::string get_time_text(time_t t) {
    const auto local = localtime_shared(t);
    if (!local) {
        return "TIME ---";
    }
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%02d.%02d.%04lld %02d:%02d:%02d", local->tm_mday,
                                local->tm_mon + 1, static_cast<long long>(local->tm_year) + 1900,
                                local->tm_hour, local->tm_min, local->tm_sec);
    // snprintf returns the length it needed, not the length it wrote, so n at or above the buffer
    // size means a truncated text.
    if (n < 0 || static_cast<size_t>(n) >= sizeof text) {
        return "TIME ---";
    }
    return std::string(text, static_cast<size_t>(n));
}

}  // namespace util
