// util::secure_zero: wipes a buffer that held a secret (keys, passwords, key records) so that
// the compiler cannot drop the writes as dead stores before the memory is released or reused.
//
//   util::secure_zero(key.data(), key.size());
#pragma once

#include <cstddef>

namespace util {

// Sets each of the `length` bytes from `data` on to 0, one byte at a time through a volatile
// pointer; a length of 0 writes nothing (and `data` may then be null). Never fails; any
// thread, on a buffer it owns.
void secure_zero(void* data, size_t length) noexcept;

}  // namespace util
