#include "CommonLib/files/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace posix {
namespace {

// open and fcntl are variadic in the C library; the table holds fixed shapes.
int real_open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

int real_fcntl(int fd, int command) {
    return ::fcntl(fd, command);
}

int real_ioctl(int fd, unsigned long request, void* argument) {
    return ::ioctl(fd, request, argument);
}

int real_eventfd(unsigned int initial, int flags) {
    return static_cast<int>(::syscall(SYS_eventfd2, initial, flags));
}

int real_io_setup(unsigned int nr_events, aio_context_t* context) {
    return static_cast<int>(::syscall(SYS_io_setup, nr_events, context));
}

int real_io_destroy(aio_context_t context) {
    return static_cast<int>(::syscall(SYS_io_destroy, context));
}

long real_io_submit(aio_context_t context, long count, struct iocb** requests) {
    return ::syscall(SYS_io_submit, context, count, requests);
}

long real_io_getevents(aio_context_t context, long min_nr, long nr, struct io_event* events,
                       struct timespec* timeout) {
    return ::syscall(SYS_io_getevents, context, min_nr, nr, events, timeout);
}

int real_io_cancel(aio_context_t context, struct iocb* request, struct io_event* result) {
    return static_cast<int>(::syscall(SYS_io_cancel, context, request, result));
}

constexpr system_calls_t kRealCalls = {
    &real_open,      &::lseek,       &::ftruncate,     &::stat,         &::lstat,
    &::fstat,        &::fsync,       &real_fcntl,      &::listxattr,    &::llistxattr,
    &::flistxattr,   &::getxattr,    &::lgetxattr,     &::fgetxattr,    &::statfs,
    &::fstatfs,      &real_eventfd,  &::flock,         &::read,         &::write,
    &real_ioctl,     &real_io_setup, &real_io_destroy, &real_io_submit, &real_io_getevents,
    &real_io_cancel,
};

}  // namespace

namespace detail {
// Constant-initialised, so calls made while other static objects are built already see it.
system_calls_t g_system_calls = kRealCalls;
}  // namespace detail

const system_calls_t& real_system_calls() {
    return kRealCalls;
}

}  // namespace posix
