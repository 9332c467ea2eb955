// Connected TCP sockets on the loopback interface, for tests and benchmarks that run a real
// protocol (TLS) between two ends in one process or with a child such as `openssl s_client`:
//
//   test_support::loopback_listener_t listener;            // 127.0.0.1, a free port
//   const auto pair = test_support::make_loopback_pair();  // {client fd, server fd}
//   auto dev = test_support::socket_device(pair.server);   // posix::CStdioIoDev over fd and dup
//
// Failures throw std::runtime_error with errno's text. Descriptors are the caller's to close
// (a device adopts them).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <boost/make_shared.hpp>

#include "CommonLib/threads/stdio_io_dev.h"

namespace test_support {

inline void throw_errno(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A listening socket on 127.0.0.1 with a port the kernel picked.
class loopback_listener_t {
public:
    loopback_listener_t() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            throw_errno("socket");
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
            throw_errno("listen on loopback");
        }
        port_ = ntohs(address.sin_port);
    }
    ~loopback_listener_t() { ::close(fd_); }
    loopback_listener_t(const loopback_listener_t&) = delete;
    loopback_listener_t& operator=(const loopback_listener_t&) = delete;

    int port() const { return port_; }
    // The listening descriptor, for callers that poll or accept it themselves.
    int fd() const { return fd_; }
    // "127.0.0.1:<port>".
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The next connection (blocking).
    int accept() const {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            throw_errno("accept");
        }
        set_no_delay(fd);
        return fd;
    }
    // A new connection to the listener.
    int connect() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            throw_errno("socket");
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port_));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            throw_errno("connect to loopback");
        }
        set_no_delay(fd);
        return fd;
    }

    static void set_no_delay(int fd) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

struct loopback_pair_t {
    int client = -1;
    int server = -1;
};

// Two connected ends of one loopback TCP connection.
inline loopback_pair_t make_loopback_pair() {
    loopback_listener_t listener;
    loopback_pair_t pair;
    pair.client = listener.connect();
    pair.server = listener.accept();
    return pair;
}

// A byte device over the socket: reads from `fd`, writes to a dup of it (the device adopts
// both, so closing it closes the connection).
inline boost::shared_ptr<posix::CStdioIoDev> socket_device(int fd) {
    const int write_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (write_fd < 0) {
        throw_errno("dup");
    }
    return boost::make_shared<posix::CStdioIoDev>(fd, write_fd);
}

}  // namespace test_support
