#include "CommonLib/threads/file_device.h"

#include <sys/stat.h>

#include <cerrno>

#include "CommonLib/threads/errno_exc.h"

namespace util {

namespace {

struct stat lstat_checked(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        throw posix::errno_exc_t("Failed to get file system object info: '%1'", path, errno);
    }
    return info;
}

}  // namespace

dev_t get_file_device(const std::string& path) {
    return lstat_checked(path).st_dev;
}

dev_t get_file_rdev(const std::string& path) {
    return lstat_checked(path).st_rdev;
}

}  // namespace util
