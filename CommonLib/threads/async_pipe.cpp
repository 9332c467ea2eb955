#include "CommonLib/threads/async_pipe.h"

#include <cerrno>
#include <exception>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/descriptor_poll.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/pipe.h"

namespace posix {
namespace {

const char* const kClassName = "CAsyncPipe";

void make_non_blocking(int fd) {
    if (fd < 0) {
        return;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

CAsyncPipe::CAsyncPipe(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {
    if (read_fd < 0 && write_fd < 0) {
        throw exc::runtime_exc_t("Bad pipe files descriptors.");
    }
    make_non_blocking(read_fd_);
    make_non_blocking(write_fd_);
}

CAsyncPipe::~CAsyncPipe() {
    try {
        Close();
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("Unable to close async pipe.", e);
    }
}

int64_t CAsyncPipe::Read(void* buffer, int64_t size) {
    try {
        if (closed_) {
            throw exc::runtime_exc_t("Pipe was closed.");
        }
        for (;;) {
            const ssize_t got = ::read(read_fd_, buffer, static_cast<size_t>(size));
            if (got >= 0) {
                return got;
            }
            const int code = errno;
            if (code == EINTR) {
                continue;
            }
            if (code == EAGAIN || code == EWOULDBLOCK) {
                return -1;
            }
            throw errno_exc_t("Failed to read data from pipe.", code);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("%1: Unable to read data from async pipe.", kClassName, e);
    }
}

int64_t CAsyncPipe::Write(const void* data, int64_t size) {
    try {
        if (closed_) {
            throw exc::runtime_exc_t("Pipe was closed.");
        }
        const ssize_t put = ::write(write_fd_, data, static_cast<size_t>(size));
        if (put >= 0) {
            return put;
        }
        const int code = errno;
        if (code == EINTR || code == EAGAIN || code == EWOULDBLOCK) {
            return 0;
        }
        throw errno_exc_t("Failed to write data into pipe.", code);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("%1: Unable to write data to async pipe.", kClassName, e);
    }
}

bool CAsyncPipe::WaitForRead(int64_t timeout_ms) {
    try {
        pollfd entry{};
        const bool readable = wait_fd_readable(throw_errno, read_fd_, timeout_ms, entry);
        check_poll_events(entry);
        return readable;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Unable to wait data for read (timeout: %2 ms).", kClassName,
                                util::to_string(timeout_ms), e);
    }
}

bool CAsyncPipe::WaitForWrite(int64_t timeout_ms) {
    try {
        pollfd entry{};
        const bool writable = wait_fd_writable(throw_errno, write_fd_, timeout_ms, entry);
        check_poll_events(entry);
        return writable;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Unable to wait data for write (timeout: %2 ms).", kClassName,
                                util::to_string(timeout_ms), e);
    }
}

void CAsyncPipe::Close() {
    close_fd(write_fd_);
    close_fd(read_fd_);
    closed_ = true;
}

void CAsyncPipe::CloseReadEnd() {
    close_fd(read_fd_);
}

void CAsyncPipe::CloseWriteEnd() {
    close_fd(write_fd_);
}

boost::shared_ptr<CAsyncPipe> MakeAsyncPipe(CPipe& pipe) {
    boost::shared_ptr<CAsyncPipe> result =
        boost::make_shared<CAsyncPipe>(pipe.GetReadFd(), pipe.GetWriteFd());
    int read_fd = -1;
    int write_fd = -1;
    pipe.Release(read_fd, write_fd);
    return result;
}

}  // namespace posix
