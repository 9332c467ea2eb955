// crypto::sec_allocator_t: the allocator of the secure byte array. Storage it releases is
// zero-filled first (util::secure_zero, which the compiler may not drop), so decoded secrets
// and key material do not stay behind in freed memory:
//
//   cnt::array_t<char, crypto::sec_allocator_t<char>> key;   // wiped on every reallocation
//   util::base64_decode(text.data(), text.size(), key);      // and when it is destroyed
//
// Stateless: every instance equals every other, so arrays move and swap their storage freely.
// Safe in any thread; an array over it is as unsynchronised as any other.
#pragma once

#include <cstddef>
#include <limits>
#include <new>

#include "CommonLib/text/secure_zero.h"

namespace crypto {

template <typename T>
class sec_allocator_t {
public:
    using value_type = T;

    sec_allocator_t() noexcept = default;
    template <typename U>
    sec_allocator_t(const sec_allocator_t<U>&) noexcept {}

    // Room for `n` objects from the global operator new; std::bad_array_new_length when the
    // byte count would overflow, std::bad_alloc when memory is exhausted.
    T* allocate(size_t n) {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }

    // Wipes the whole block of `n` objects (its full capacity, not only the used part), then
    // frees it. Never throws.
    void deallocate(T* p, size_t n) noexcept {
        if (p == nullptr) {
            return;
        }
        util::secure_zero(p, n * sizeof(T));
        ::operator delete(p);
    }
};

template <typename T, typename U>
bool operator==(const sec_allocator_t<T>&, const sec_allocator_t<U>&) noexcept {
    return true;
}
template <typename T, typename U>
bool operator!=(const sec_allocator_t<T>&, const sec_allocator_t<U>&) noexcept {
    return false;
}

}  // namespace crypto
