#include "CommonLib/threads/pipe.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/pipe_interrupt.h"

namespace posix {
namespace {

void close_end(std::atomic<int>& end) {
    const int fd = end.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
}

void attach(int fd, int target, const char* message) {
    if (::dup2(fd, target) < 0) {
        throw errno_exc_t(message, errno);
    }
}

}  // namespace

CPipe::CPipe(boost::shared_ptr<CPipeInterrupt> interrupt) : interrupt_(std::move(interrupt)) {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw errno_exc_t("Failed to create pipe.", errno);
    }
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    closed_ = false;
}

CPipe::CPipe(int read_fd, int write_fd, boost::shared_ptr<CPipeInterrupt> interrupt)
    : closed_(false), read_fd_(read_fd), write_fd_(write_fd), interrupt_(std::move(interrupt)) {}

CPipe::~CPipe() {
    close_end(write_fd_);
    close_end(read_fd_);
    closed_ = true;
    interrupt_.reset();
}

int64_t CPipe::Read(void* buffer, int64_t size) {
    return read_bytes(buffer, size, true);
}

int64_t CPipe::ReadSome(void* buffer, int64_t size) {
    return read_bytes(buffer, size, false);
}

int64_t CPipe::read_bytes(void* buffer, int64_t size, bool whole) {
    if (size <= 0) {
        return 0;
    }
    char* out = static_cast<char*>(buffer);
    int64_t total = 0;
    for (;;) {
        pollfd entries[2] = {};
        entries[0].fd = read_fd_.load();
        entries[0].events = POLLIN;
        nfds_t count = 1;
        if (interrupt_) {
            entries[1].fd = interrupt_->GetReadFd();
            entries[1].events = POLLIN;
            count = 2;
        }
        if (entries[0].fd < 0) {
            // poll skips a negative descriptor, so without this a read of a closed end would
            // block for ever.
            throw exc::runtime_exc_t("Invalid poll request");
        }
        const int polled = ::poll(entries, count, -1);
        if (polled < 0) {
            const int code = errno;
            if (code == EINTR || code == EAGAIN) {
                continue;
            }
            throw errno_exc_t("Failed to poll pipe", code);
        }
        if (polled == 0) {
            return total;
        }
        if ((entries[0].revents & POLLNVAL) != 0) {
            throw exc::runtime_exc_t("Invalid poll request");
        }
        if ((entries[0].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t got = ::read(entries[0].fd, out + total, static_cast<size_t>(size - total));
            if (got == 0) {
                return total;
            }
            if (got < 0) {
                throw errno_exc_t("Failed to read data from pipe.", errno);
            }
            total += got;
            if (total == size || !whole) {
                return total;
            }
            continue;
        }
        if (count == 2 && (entries[1].revents & POLLIN) != 0) {
            return total;
        }
    }
}

int64_t CPipe::Write(const void* data, int64_t size) {
    if (size <= 0 || closed_) {
        return 0;
    }
    const char* in = static_cast<const char*>(data);
    int64_t written = 0;
    while (written < size && !closed_) {
        const ssize_t put = ::write(write_fd_.load(), in + written, static_cast<size_t>(size - written));
        if (put < 0) {
            const int code = errno;
            if (code == EINTR) {
                continue;
            }
            throw errno_exc_t("Failed to write data into pipe.", code);
        }
        written += put;
    }
    return written;
}

void CPipe::AttachToStdin() {
    attach(read_fd_, 0, "Failed to attach pipe to std in.");
}

void CPipe::AttachToStdout() {
    attach(write_fd_, 1, "Failed to attach pipe to std out.");
}

void CPipe::AttachToStderr() {
    attach(write_fd_, 2, "Failed to attach pipe to std err.");
}

void CPipe::Close() {
    close_end(write_fd_);
    close_end(read_fd_);
    closed_ = true;
}

void CPipe::CloseWriteEnd() {
    close_end(write_fd_);
}

void CPipe::CloseReadEnd() {
    close_end(read_fd_);
}

void CPipe::Release(int& read_fd, int& write_fd) {
    read_fd = read_fd_.exchange(-1);
    write_fd = write_fd_.exchange(-1);
    closed_ = true;
}

boost::shared_ptr<CPipe> CreatePipe(boost::shared_ptr<CPipeInterrupt> interrupt) {
    return boost::make_shared<CPipe>(std::move(interrupt));
}

boost::shared_ptr<CPipe> CreatePipe(int read_fd, int write_fd, boost::shared_ptr<CPipeInterrupt> interrupt) {
    return boost::make_shared<CPipe>(read_fd, write_fd, std::move(interrupt));
}

}  // namespace posix
