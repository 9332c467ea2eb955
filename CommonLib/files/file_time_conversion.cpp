#include "CommonLib/files/file_time_conversion.h"

namespace util {

uint64_t timeval_to_filetime(const timeval& time) noexcept {
    // Unsigned throughout: a negative timeval wraps instead of overflowing a signed product.
    return static_cast<uint64_t>(time.tv_sec) * 10000000u + static_cast<uint64_t>(time.tv_usec) * 10u +
           116444736000000000u;
}

uint64_t unix_time_to_filetime(time_t seconds) noexcept {
    return static_cast<uint64_t>(seconds) * 10000000u + 116444736000000000u;
}

}  // namespace util
