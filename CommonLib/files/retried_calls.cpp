#include "CommonLib/files/retried_calls.h"

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <string>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/files/system_calls.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/errno_exc.h"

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

template <typename Call>
auto on_path(const char* path, Call call) -> decltype(call()) {
    return retried(call, [path] { return is_nfs_path(path); });
}

template <typename Call>
auto on_fd(int fd, Call call) -> decltype(call()) {
    return retried(call, [fd] { return is_nfs_fd(fd); });
}

}  // namespace

int retry_open(const char* path, int flags) {
    return on_path(path, [&] { return system_calls().open(path, flags, 0); });
}

int retry_open(const char* path, int flags, mode_t mode) {
    return on_path(path, [&] { return system_calls().open(path, flags, mode); });
}

off_t retry_lseek(int fd, off_t offset, int whence) {
    if (offset != 0 && (whence & 1) != 0) {
        return system_calls().lseek(fd, offset, whence);
    }
    return on_fd(fd, [&] { return system_calls().lseek(fd, offset, whence); });
}

int retry_ftruncate(int fd, off_t length) {
    return on_fd(fd, [&] { return system_calls().ftruncate(fd, length); });
}

int retry_stat(const char* path, struct stat* record) {
    return on_path(path, [&] { return system_calls().stat(path, record); });
}

int retry_lstat(const char* path, struct stat* record) {
    return on_path(path, [&] { return system_calls().lstat(path, record); });
}

int retry_fstat(int fd, struct stat* record) {
    return on_fd(fd, [&] { return system_calls().fstat(fd, record); });
}

int retry_fsync(int fd) {
    return on_fd(fd, [&] { return system_calls().fsync(fd); });
}

int retry_fcntl(int fd, int command) {
    return on_fd(fd, [&] { return system_calls().fcntl(fd, command); });
}

ssize_t retry_listxattr(const char* path, char* list, size_t size) {
    return on_path(path, [&] { return system_calls().listxattr(path, list, size); });
}

ssize_t retry_llistxattr(const char* path, char* list, size_t size) {
    return on_path(path, [&] { return system_calls().llistxattr(path, list, size); });
}

ssize_t retry_flistxattr(int fd, char* list, size_t size) {
    return on_fd(fd, [&] { return system_calls().flistxattr(fd, list, size); });
}

ssize_t retry_getxattr(const char* path, const char* name, void* value, size_t size) {
    return on_path(path, [&] { return system_calls().getxattr(path, name, value, size); });
}

ssize_t retry_lgetxattr(const char* path, const char* name, void* value, size_t size) {
    return on_path(path, [&] { return system_calls().lgetxattr(path, name, value, size); });
}

ssize_t retry_fgetxattr(int fd, const char* name, void* value, size_t size) {
    return on_fd(fd, [&] { return system_calls().fgetxattr(fd, name, value, size); });
}

int retry_statfs(const char* path, struct statfs* record) {
    return retried_statfs([&] { return system_calls().statfs(path, record); });
}

int retry_fstatfs(int fd, struct statfs* record) {
    return retried_statfs([&] { return system_calls().fstatfs(fd, record); });
}

bool is_nfs_path(const char* path) {
    struct statfs record {};
    return retry_statfs(path, &record) == 0 && static_cast<uint64_t>(record.f_type) == kNfsSuperMagic;
}

bool is_nfs_fd(int fd) {
    struct statfs record {};
    return retry_fstatfs(fd, &record) == 0 && static_cast<uint64_t>(record.f_type) == kNfsSuperMagic;
}

int sys_eventfd(unsigned int initial, int flags) {
    return system_calls().eventfd(initial, flags);
}

}  // namespace posix

namespace util {

void clone_file_range(int target_fd, uint64_t target_offset, int source_fd, uint64_t source_offset,
                      uint64_t length) {
    // The kernel's record: source descriptor, source offset, length, target offset.
    struct file_clone_range range {};
    range.src_fd = source_fd;
    range.src_offset = source_offset;
    range.src_length = length;
    range.dest_offset = target_offset;
    if (::ioctl(target_fd, FICLONERANGE, &range) == -1) {
        const int error = errno;
        throw posix::errno_exc_t(
            "Failed to clone file extent. Source offset: %1, target offset: %2, length: %3",
            util::to_string(source_offset), util::to_string(target_offset), util::to_string(length), error);
    }
}

}  // namespace util
