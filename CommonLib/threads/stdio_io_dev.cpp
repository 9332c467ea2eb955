#include "CommonLib/threads/stdio_io_dev.h"

#include <cerrno>

#include <unistd.h>

#include "CommonLib/threads/errno_exc.h"

namespace posix {
namespace {

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

CStdioIoDev::CStdioIoDev(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {}

CStdioIoDev::~CStdioIoDev() {
    close_fd(read_fd_);
    close_fd(write_fd_);
}

uint64_t CStdioIoDev::read(void* buffer, uint64_t size) {
    const ssize_t got = ::read(read_fd_, buffer, static_cast<size_t>(size));
    if (got < 0) {
        throw errno_exc_t("Failed to read data from pipe.", errno);
    }
    return static_cast<uint64_t>(got);
}

uint64_t CStdioIoDev::write(const void* buffer, uint64_t size) {
    const ssize_t put = ::write(write_fd_, buffer, static_cast<size_t>(size));
    if (put < 0) {
        throw errno_exc_t("Failed to write data into pipe.", errno);
    }
    return static_cast<uint64_t>(put);
}

void CStdioIoDev::close() {
    close_fd(read_fd_);
    close_fd(write_fd_);
}

}  // namespace posix
