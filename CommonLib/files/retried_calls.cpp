#include "CommonLib/files/retried_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "CommonLib/config/agent_options.h"

namespace posix {
namespace {

uint32_t restart_limit() {
    return CAgentOptions::Instance().GetPosixFileRetryCountOnErrorRestartSys();
}

// Repeats `call` while it fails with 512, the limit allows another attempt and `on_nfs` says
// the file lies on NFS. errno is what the last call (or the NFS test) left.
template <typename Call, typename OnNfs>
auto retried(Call call, OnNfs on_nfs) -> decltype(call()) {
    uint32_t failures = 0;
    for (;;) {
        const auto result = call();
        if (result >= 0) {
            return result;
        }
        ++failures;
        if (errno != kErrorRestartSys || failures > restart_limit()) {
            return result;
        }
        if (!on_nfs()) {
            return result;
        }
    }
}

template <typename Call>
int retried_statfs(Call call) {
    uint32_t failures = 0;
    for (;;) {
        const int result = call();
        if (result >= 0 || errno != kErrorRestartSys) {
            return result;
        }
        ++failures;
        if (failures > restart_limit()) {
            return result;
        }
    }
}

}  // namespace

int retry_open(const char* path, int flags) {
    return retried([&] { return ::open(path, flags); }, [&] { return is_nfs_path(path); });
}

int retry_open(const char* path, int flags, mode_t mode) {
    return retried([&] { return ::open(path, flags, mode); }, [&] { return is_nfs_path(path); });
}

off_t retry_lseek(int fd, off_t offset, int whence) {
    if (offset != 0 && (whence & 1) != 0) {
        return ::lseek(fd, offset, whence);
    }
    return retried([&] { return ::lseek(fd, offset, whence); }, [&] { return is_nfs_fd(fd); });
}

int retry_ftruncate(int fd, off_t length) {
    return retried([&] { return ::ftruncate(fd, length); }, [&] { return is_nfs_fd(fd); });
}

int retry_stat(const char* path, struct stat* record) {
    return retried([&] { return ::stat(path, record); }, [&] { return is_nfs_path(path); });
}

int retry_lstat(const char* path, struct stat* record) {
    return retried([&] { return ::lstat(path, record); }, [&] { return is_nfs_path(path); });
}

int retry_fstat(int fd, struct stat* record) {
    return retried([&] { return ::fstat(fd, record); }, [&] { return is_nfs_fd(fd); });
}

int retry_fsync(int fd) {
    return retried([&] { return ::fsync(fd); }, [&] { return is_nfs_fd(fd); });
}

int retry_fcntl(int fd, int command) {
    return retried([&] { return ::fcntl(fd, command); }, [&] { return is_nfs_fd(fd); });
}

int retry_statfs(const char* path, struct statfs* record) {
    return retried_statfs([&] { return ::statfs(path, record); });
}

int retry_fstatfs(int fd, struct statfs* record) {
    return retried_statfs([&] { return ::fstatfs(fd, record); });
}

bool is_nfs_path(const char* path) {
    struct statfs record {};
    return retry_statfs(path, &record) == 0 && static_cast<uint64_t>(record.f_type) == kNfsSuperMagic;
}

bool is_nfs_fd(int fd) {
    struct statfs record {};
    return retry_fstatfs(fd, &record) == 0 && static_cast<uint64_t>(record.f_type) == kNfsSuperMagic;
}

}  // namespace posix
