// File system calls repeated on NFS: a call there can fail with errno 512 (the kernel's
// ERESTARTSYS). Each wrapper has the shape of the call it wraps (same arguments, a non-negative
// result on success, -1 and errno on failure) and repeats the call, at once, when it failed with
// exactly 512 on a file that lies on NFS, at most CAgentOptions'
// PosixFileRetryCountOnErrorRestartSys more times (read anew at each decision):
//
//   const int fd = posix::retry_open(path.c_str(), O_RDONLY);
//   if (fd < 0) { ... errno as the last call left it ... }
//
// EINTR is not repeated. None of them throws or logs. No state of their own: any thread may
// call them. A first call that succeeds costs nothing beyond the system call. The calls go
// through the table of system_calls.h.
//
// Beside them: util::clone_file_range (shares an extent of one file with another, throws) and
// posix::sys_eventfd.
#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace posix {

// The errno with which an interrupted call asks to be restarted (ERESTARTSYS).
constexpr int kErrorRestartSys = 512;
// The file system type of NFS in struct statfs.
constexpr uint64_t kNfsSuperMagic = 0x6969;

// open(path, flags) / open(path, flags, mode); the NFS test looks at the path.
int retry_open(const char* path, int flags);
int retry_open(const char* path, int flags, mode_t mode);
// lseek; a non-zero offset with a whence that has bit 0 set (SEEK_CUR, SEEK_DATA) is made once,
// since repeating a relative move would move twice.
off_t retry_lseek(int fd, off_t offset, int whence);
int retry_ftruncate(int fd, off_t length);
int retry_stat(const char* path, struct stat* record);
int retry_lstat(const char* path, struct stat* record);
int retry_fstat(int fd, struct stat* record);
int retry_fsync(int fd);
// fcntl(fd, command) for commands without a third argument.
int retry_fcntl(int fd, int command);

// listxattr, llistxattr, flistxattr; getxattr, lgetxattr, fgetxattr (size queries too: a null
// buffer and size 0).
ssize_t retry_listxattr(const char* path, char* list, size_t size);
ssize_t retry_llistxattr(const char* path, char* list, size_t size);
ssize_t retry_flistxattr(int fd, char* list, size_t size);
ssize_t retry_getxattr(const char* path, const char* name, void* value, size_t size);
ssize_t retry_lgetxattr(const char* path, const char* name, void* value, size_t size);
ssize_t retry_fgetxattr(int fd, const char* name, void* value, size_t size);

// statfs / fstatfs, repeated while they fail with 512 (no NFS test in this loop).
int retry_statfs(const char* path, struct statfs* record);
int retry_fstatfs(int fd, struct statfs* record);
// Whether the statfs call succeeds and reports NFS; false when it fails.
bool is_nfs_path(const char* path);
bool is_nfs_fd(int fd);

// A new event descriptor with the initial counter `initial` and `flags` (EFD_CLOEXEC,
// EFD_NONBLOCK take effect), made with the eventfd2 system call: the descriptor, or -1 and errno.
int sys_eventfd(unsigned int initial, int flags);

}  // namespace posix

namespace util {

// Makes `length` bytes of the target file from `target_offset` on share the extent of the
// source file at `source_offset` (ioctl FICLONERANGE on the target). No retry. Works only where
// the file system supports reflinks and both files lie on it; otherwise, and on any other
// refusal, raises posix::errno_exc_t with the ioctl's errno and "Failed to clone file extent.
// Source offset: %1, target offset: %2, length: %3" (decimal).
void clone_file_range(int target_fd, uint64_t target_offset, int source_fd, uint64_t source_offset,
                      uint64_t length);

}  // namespace util
