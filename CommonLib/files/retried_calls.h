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
// call them. A first call that succeeds costs nothing beyond the system call.
#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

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

// statfs / fstatfs, repeated while they fail with 512 (no NFS test in this loop).
int retry_statfs(const char* path, struct statfs* record);
int retry_fstatfs(int fd, struct statfs* record);
// Whether the statfs call succeeds and reports NFS; false when it fails.
bool is_nfs_path(const char* path);
bool is_nfs_fd(int fd);

}  // namespace posix
