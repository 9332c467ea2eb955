// The buffer handling of the reentrant account look-ups (getpwnam_r, getpwuid_r, getgrnam_r,
// getgrgid_r): they fail with ERANGE when the caller's buffer cannot hold the record's texts,
// and the caller tries again with a larger one. The user and group records and the user switch
// each bound that growth in their own way; this is the one loop they share.
//
//   passwd record{};
//   passwd* found = nullptr;
//   std::vector<char> buffer;
//   const int result = detail::lookup_account(
//       [&](char* b, size_t n) { return ::getpwnam_r(name.c_str(), &record, b, n, &found); },
//       buffer, 16 * 1024, 4 * 1024 * 1024);
//
// Not for callers outside the users-and-groups layer.
#pragma once

#include <cerrno>
#include <cstddef>
#include <vector>

namespace posix {
namespace detail {

// Calls `lookup(buffer, size)` with a zeroed buffer of `first_size` bytes, doubled after each
// ERANGE up to `max_size` (the last attempt uses the largest size not above it); returns the
// result of the last call. `buffer` keeps the texts the found record points into.
template <typename Lookup>
int lookup_account(Lookup lookup, std::vector<char>& buffer, size_t first_size, size_t max_size) {
    for (size_t size = first_size;; size *= 2) {
        buffer.assign(size, '\0');
        const int result = lookup(buffer.data(), buffer.size());
        if (result != ERANGE || size * 2 > max_size) {
            return result;
        }
    }
}

}  // namespace detail
}  // namespace posix
