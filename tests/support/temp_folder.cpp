#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "platform/zfs/mount_table.h"

namespace testsupport {

TempFolder::TempFolder(const std::string& prefix) {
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

TempFolder::~TempFolder() {
    try {
        // A mount left below would make remove_all reach into a file system that is not ours.
        for (const auto& mount : zfsstandin::ReadZfsMounts()) {
            if (mount.folder.compare(0, path_.size() + 1, path_ + "/") == 0) {
                std::cerr << "TempFolder: " << path_ << " stays: " << mount.folder << " is still mounted\n";
                return;
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    } catch (const std::exception& e) {
        std::cerr << "TempFolder: cannot remove " << path_ << ": " << e.what() << "\n";
    }
}

}  // namespace testsupport
