#include "tests/support/temp_folder.h"

#include <mntent.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace test_support {
namespace {

// The first mount folder at or below `folder` in the process's mount table, or "" when there is
// none.
// Throws std::runtime_error when the table cannot be read.
std::string mount_below(const std::string& folder) {
    FILE* table = ::setmntent("/proc/self/mounts", "r");
    if (table == nullptr) {
        throw std::runtime_error(std::string("cannot read /proc/self/mounts: ") + std::strerror(errno));
    }
    const std::string prefix = folder + "/";
    std::string found;
    mntent entry;
    char buffer[8192];
    while (found.empty() && ::getmntent_r(table, &entry, buffer, sizeof buffer) != nullptr) {
        if (folder == entry.mnt_dir || std::strncmp(entry.mnt_dir, prefix.c_str(), prefix.size()) == 0) {
            found = entry.mnt_dir;
        }
    }
    ::endmntent(table);
    return found;
}

}  // namespace

temp_folder_t::temp_folder_t(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (::mkdtemp(text.data()) == nullptr) {
        throw std::runtime_error("cannot create a folder like " + pattern + ": " + std::strerror(errno));
    }
    path_ = text.data();
}

temp_folder_t::~temp_folder_t() {
    try {
        // remove_all would reach into a mounted file system (a ZFS dataset, a bind mount of some
        // other folder) and delete what is not ours.
        const std::string mount = mount_below(path_);
        if (!mount.empty()) {
            std::cerr << "TempFolder: " << path_ << " stays: " << mount << " is still mounted\n";
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    } catch (const std::exception& e) {
        std::cerr << "TempFolder: cannot remove " << path_ << ": " << e.what() << "\n";
    }
}

}  // namespace test_support
