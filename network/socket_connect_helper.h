// The timed connect: a connect on a blocking descriptor turned into a non-blocking one, bounded
// by the agent option PosixSocketConnectionTimeoutSec (-1, the default, waits until the system
// completes or refuses the connection), with the descriptor's flags restored afterwards:
//
//   if (io::net::ConnectWithTimeout(fd, address, io::net::GetSockAddrLength(address)) != 0) {
//       const int reason = errno;   // ECONNREFUSED, ETIMEDOUT, ...
//   }
//
// It never throws for a failed connect; its log lines go to the general section. No shared
// state: it blocks the calling thread for up to the time-out per poll.
#pragma once

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

namespace io {
namespace net {

// One connect on one descriptor. The constructor adds O_NONBLOCK to the descriptor's flags; the
// destructor puts the flags back. When the flags cannot be read or set (the info line "Cannot
// get socket flags ..." / "Cannot set socket to non-blocking mode ..."), the connect goes on
// with the descriptor unchanged and nothing is restored.
class CSocketConnectHelper {
public:
    explicit CSocketConnectHelper(int descriptor);
    // A failed restore writes the error line "Cannot restore socket flags for socket connecting.
    // Reason: [%1]".
    ~CSocketConnectHelper();
    CSocketConnectHelper(const CSocketConnectHelper&) = delete;
    CSocketConnectHelper& operator=(const CSocketConnectHelper&) = delete;

    // 0 on success, else the error number: connect's own, ETIMEDOUT when the wait gave up, the
    // socket's SO_ERROR, or getsockopt's errno when SO_ERROR cannot be read.
    int Connect(const sockaddr* address, socklen_t length);
    // Polls for POLLOUT with the option's time-out; true when writable. An interrupted poll
    // (EINTR, EAGAIN) polls again with the full time-out, 10 polls in all; another error or the
    // tenth interruption writes the error line "poll failed in CSocketConnectHelper::Wait.
    // Reason: [%1]" and gives false, like the time-out.
    bool Wait();

private:
    int descriptor_;
    int saved_flags_ = -1;  // -1: nothing to restore
};

// 0 on success; -1 with errno set to the reason on failure.
int ConnectWithTimeout(int descriptor, const sockaddr* address, socklen_t length);
// The same on the socket's descriptor: empty on success, else the error number in the system
// category.
boost::system::error_code ConnectWithTimeout(const boost::shared_ptr<boost::asio::ip::tcp::socket>& socket,
                                             const sockaddr* address, socklen_t length);

}  // namespace net
}  // namespace io
