// posix::system_calls_t: the file system calls of the common library's file layer, reached
// through one table of function pointers whose entries are the real calls. The retried calls
// (retried_calls.h) and the descriptor helpers call through it, so that a test can make a call
// fail the way only NFS makes it fail (errno 512) or report a file system type this machine
// does not have (0x6969), and count the attempts:
//
//   const posix::system_calls_t saved = posix::system_calls();
//   posix::system_calls().stat = [](const char*, struct stat*) { errno = 512; return -1; };
//   ...
//   posix::system_calls() = saved;
//
// Each entry has the shape of the call it stands for (same arguments and result, -1 and errno
// on failure); open always takes the mode argument, which the kernel ignores without O_CREAT.
// The native asynchronous I/O calls are the bare system calls (no C library wrapper), so a
// test can hold completions back or make a cancel fail while the real reads go on.
// The table is plain data read without a lock: replace entries only while no other thread
// makes file calls (a test's set-up). Calling through it costs one indirect call.
#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>

#include <linux/aio_abi.h>

namespace posix {

struct system_calls_t {
    int (*open)(const char* path, int flags, mode_t mode);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*ftruncate)(int fd, off_t length);
    int (*stat)(const char* path, struct stat* record);
    int (*lstat)(const char* path, struct stat* record);
    int (*fstat)(int fd, struct stat* record);
    int (*fsync)(int fd);
    // fcntl for commands without a third argument.
    int (*fcntl)(int fd, int command);
    ssize_t (*listxattr)(const char* path, char* list, size_t size);
    ssize_t (*llistxattr)(const char* path, char* list, size_t size);
    ssize_t (*flistxattr)(int fd, char* list, size_t size);
    ssize_t (*getxattr)(const char* path, const char* name, void* value, size_t size);
    ssize_t (*lgetxattr)(const char* path, const char* name, void* value, size_t size);
    ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
    int (*statfs)(const char* path, struct statfs* record);
    int (*fstatfs)(int fd, struct statfs* record);
    // The eventfd2 system call (initial value, flags).
    int (*eventfd)(unsigned int initial, int flags);
    int (*flock)(int fd, int operation);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*write)(int fd, const void* data, size_t count);
    // ioctl for requests that take one pointer argument.
    int (*ioctl)(int fd, unsigned long request, void* argument);
    // The native asynchronous I/O system calls.
    int (*io_setup)(unsigned int nr_events, aio_context_t* context);
    int (*io_destroy)(aio_context_t context);
    long (*io_submit)(aio_context_t context, long count, struct iocb** requests);
    long (*io_getevents)(aio_context_t context, long min_nr, long nr, struct io_event* events,
                         struct timespec* timeout);
    int (*io_cancel)(aio_context_t context, struct iocb* request, struct io_event* result);
};

namespace detail {
extern system_calls_t g_system_calls;
}  // namespace detail

// The table in force (process-wide).
inline system_calls_t& system_calls() {
    return detail::g_system_calls;
}

// The table of the real calls, for restoring entries.
const system_calls_t& real_system_calls();

}  // namespace posix
