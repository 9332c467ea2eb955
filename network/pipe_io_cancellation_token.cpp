#include "network/pipe_io_cancellation_token.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/threads/errno_exc.h"

namespace posix {

CPipeIOCancellationToken::CPipeIOCancellationToken() {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw errno_exc_t("Can't create internal pipe for signalling", errno);
    }
    read_fd_ = fds[0];
    write_fd_ = fds[1];
}

CPipeIOCancellationToken::~CPipeIOCancellationToken() {
    ::close(read_fd_);
    if (!IsCancelled()) {
        ::close(write_fd_);
    }
}

bool CPipeIOCancellationToken::IsCancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}

void CPipeIOCancellationToken::Cancel() {
    logging::trace_t trace(logging::general_section(), "Setting cancellation token");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_) {
            return;
        }
        cancelled_ = true;
    }
    logging::general_section().message("Writing to cancellation token pipe and closing it");
    const char one = 1;
    const ssize_t ignored = ::write(write_fd_, &one, 1);
    (void)ignored;
    ::close(write_fd_);
    trace.ok();
}

}  // namespace posix
