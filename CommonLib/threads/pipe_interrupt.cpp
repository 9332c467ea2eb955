/*
 * Uses one eventfd for both descriptor fields, so the write in Interrupt makes the polled
 * descriptor readable; nothing here reads the counter back to zero.
 */
#include "CommonLib/threads/pipe_interrupt.h"

#include <cerrno>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

#include "CommonLib/files/retried_calls.h"
#include "CommonLib/threads/errno_exc.h"

namespace posix {

CPipeInterrupt::CPipeInterrupt() {
    const int fd = sys_eventfd(0, EFD_CLOEXEC);
    if (fd < 0) {
        throw errno_exc_t("Call to eventfd failed.", errno);
    }
    read_fd_ = fd;
    write_fd_ = fd;
}

CPipeInterrupt::~CPipeInterrupt() {
    // The two fields name the same descriptor, so it is closed through one of them only.
    if (read_fd_ >= 0) {
        ::close(read_fd_);
    }
}

void CPipeInterrupt::Interrupt() {
    const uint64_t one = 1;
    if (::write(write_fd_, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
        throw errno_exc_t("CPipeInterrupt: failed to signal interruption", errno);
    }
}

}  // namespace posix
