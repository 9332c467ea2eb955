#include "network/socket_connect_helper.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/threads/errno_exc.h"

namespace io {
namespace net {

namespace {

constexpr int kMaxPolls = 10;

// PosixSocketConnectionTimeoutSec in milliseconds; negative (no time-out) as -1.
int connect_timeout_ms() {
    const int64_t ms =
        static_cast<int64_t>(CAgentOptions::Instance().GetPosixSocketConnectionTimeoutSec()) * 1000;
    if (ms < 0) {
        return -1;
    }
    return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
}

}  // namespace

CSocketConnectHelper::CSocketConnectHelper(int descriptor) : descriptor_(descriptor) {
    const int flags = ::fcntl(descriptor_, F_GETFL);
    if (flags < 0) {
        logging::general_section().message(
            "Cannot get socket flags for non-blocking mode for socket connecting. Reason: [%1]",
            posix::get_errno_text(errno));
        return;
    }
    if (::fcntl(descriptor_, F_SETFL, flags | O_NONBLOCK) != 0) {
        logging::general_section().message(
            "Cannot set socket to non-blocking mode for socket connecting. Reason: [%1]",
            posix::get_errno_text(errno));
        return;
    }
    saved_flags_ = flags;
}

CSocketConnectHelper::~CSocketConnectHelper() {
    if (saved_flags_ != -1 && ::fcntl(descriptor_, F_SETFL, saved_flags_) != 0) {
        logging::general_section().error("Cannot restore socket flags for socket connecting. Reason: [%1]",
                                         posix::get_errno_text(errno));
    }
}

int CSocketConnectHelper::Connect(const sockaddr* address, socklen_t length) {
    if (::connect(descriptor_, address, length) == 0) {
        return 0;
    }
    if (errno != EINPROGRESS && errno != EAGAIN) {
        return errno;
    }
    if (!Wait()) {
        return ETIMEDOUT;
    }
    int error = 0;
    socklen_t error_length = sizeof(error);
    if (::getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &error_length) != 0) {
        const int reason = errno;
        logging::general_section().error(
            "Cannot get SO_ERROR socket option after non-blocking connect. Reason: [%1]",
            posix::get_errno_text(reason));
        return reason;
    }
    return error;
}

bool CSocketConnectHelper::Wait() {
    const int timeout = connect_timeout_ms();
    for (int poll_count = 1;; ++poll_count) {
        pollfd entry{descriptor_, POLLOUT, 0};
        const int result = ::poll(&entry, 1, timeout);
        if (result > 0) {
            return true;
        }
        if (result == 0) {
            return false;
        }
        if ((errno != EINTR && errno != EAGAIN) || poll_count >= kMaxPolls) {
            logging::general_section().error("poll failed in CSocketConnectHelper::Wait. Reason: [%1]",
                                             posix::get_errno_text(errno));
            return false;
        }
    }
}

int ConnectWithTimeout(int descriptor, const sockaddr* address, socklen_t length) {
    int error = 0;
    {
        CSocketConnectHelper helper(descriptor);
        error = helper.Connect(address, length);
    }
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

boost::system::error_code ConnectWithTimeout(const boost::shared_ptr<boost::asio::ip::tcp::socket>& socket,
                                             const sockaddr* address, socklen_t length) {
    if (ConnectWithTimeout(socket->native_handle(), address, length) != 0) {
        return boost::system::error_code(errno, boost::system::system_category());
    }
    return boost::system::error_code();
}

}  // namespace net
}  // namespace io
