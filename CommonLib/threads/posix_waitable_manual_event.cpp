#include "CommonLib/threads/posix_waitable_manual_event.h"

#include <cerrno>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

#include <boost/thread/lock_guard.hpp>

#include "CommonLib/logging/log_section.h"
#include "CommonLib/threads/errno_exc.h"

namespace posix {

CPosixWaitableManualEvent::CPosixWaitableManualEvent() {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw errno_exc_t("Failed to create pipe instance.", errno);
    }
    read_fd_ = fds[0];
    write_fd_ = fds[1];
}

CPosixWaitableManualEvent::~CPosixWaitableManualEvent() {
    try {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (read_fd_ != -1) {
            ::close(read_fd_);
            read_fd_ = -1;
        }
        if (write_fd_ != -1) {
            ::close(write_fd_);
            write_fd_ = -1;
        }
    } catch (const std::exception& e) {
        logging::general_section().error(e.what());
    }
}

void CPosixWaitableManualEvent::Set(bool state) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (state == state_) {
        return;
    }
    char byte = 0;
    if (!state) {
        // The byte written when the event was set is there: the read does not block.
        (void)!::read(read_fd_, &byte, 1);
    } else if (::write(write_fd_, &byte, 1) != 1) {
        logging::general_section().error("Failed to write to the event pipe");
    }
    state_ = state;
}

void CPosixWaitableManualEvent::GetPollDescriptors(std::vector<int>& descriptors) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    descriptors.push_back(read_fd_);
}

bool CPosixWaitableManualEvent::IsSignalled() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return state_;
}

}  // namespace posix
