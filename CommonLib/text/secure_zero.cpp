#include "CommonLib/text/secure_zero.h"

namespace util {

void secure_zero(void* data, size_t length) noexcept {
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = 0;
    }
}

}  // namespace util
