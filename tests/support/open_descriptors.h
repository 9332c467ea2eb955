// The descriptors the process holds now, without the one that lists them, so that a test can
// compare them before and after what it checks:
//
//   const std::set<int> before = test_support::open_descriptors();
//   ...
//   EXPECT_EQ(test_support::open_descriptors(), before);
//
// Throws std::runtime_error when /proc/self/fd cannot be read.
#pragma once

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

namespace test_support {

inline std::set<int> open_descriptors() {
    DIR* const folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        throw std::runtime_error(std::string("opendir /proc/self/fd: ") + std::strerror(errno));
    }
    const int own = ::dirfd(folder);
    std::set<int> found;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.') {
            const int fd = std::atoi(entry->d_name);
            if (fd != own) {
                found.insert(fd);
            }
        }
    }
    ::closedir(folder);
    return found;
}

}  // namespace test_support
