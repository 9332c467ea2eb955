#include "network/pipe_close_signal.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/threads/errno_exc.h"

namespace posix {
namespace {

void close_end(int& fd, const char* warning) {
    if (fd < 0) {
        return;
    }
    if (::close(fd) != 0) {
        const int code = errno;
        logging::general_section().warning(warning, get_errno_text(code), code);
    }
    fd = -1;
}

}  // namespace

CPipeCloseSignal::~CPipeCloseSignal() {
    Close();
}

void CPipeCloseSignal::Init() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = false;
    }
    int fds[2] = {-1, -1};
    // The write end does not block: the bytes are never read back, so after 64 KiB of signals a
    // blocking write would hang the thread that closes the stream.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw exc::runtime_exc_t("Failed to initialize Pipe Close Signal: %1", get_errno_text(errno));
    }
    const int flags = ::fcntl(fds[1], F_GETFL);
    if (flags < 0 || ::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK) != 0) {
        const int code = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw exc::runtime_exc_t("Failed to initialize Pipe Close Signal: %1", get_errno_text(code));
    }
    read_fd_ = fds[0];
    write_fd_ = fds[1];
}

void CPipeCloseSignal::Signal() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    const char zero = 0;
    const ssize_t ignored = ::write(write_fd_, &zero, 1);
    (void)ignored;
}

bool CPipeCloseSignal::IsSignalled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
}

void CPipeCloseSignal::Close() {
    close_end(read_fd_, "Failed to close pipe close signal stream (read end): %1 (%2)");
    close_end(write_fd_, "Failed to close pipe close signal stream (write end): %1 (%2)");
}

}  // namespace posix
