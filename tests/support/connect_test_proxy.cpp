#include "tests/support/connect_test_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace test_support {

namespace {

// Sends all of `text`; false when the peer is gone.
bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// A loopback connection to the "host:port" of a CONNECT line's target; -1 when it fails.
int connect_target(const std::string& target) {
    const size_t colon = target.rfind(':');
    if (colon == std::string::npos) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(target.substr(colon + 1))));
    if (::inet_pton(AF_INET, target.substr(0, colon).c_str(), &address.sin_addr) != 1) {
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

connect_test_proxy_t::connect_test_proxy_t(connect_answer_t answer) : answer_(answer) {
    server_.start([this](int fd) { serve(fd); });
}

connect_test_proxy_t::~connect_test_proxy_t() {
    server_.stop();
}

std::vector<std::string> connect_test_proxy_t::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void connect_test_proxy_t::serve(int fd) {
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {server_.stop_fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) {
            return;
        }
        char buffer[1024];
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            return;
        }
        head.append(buffer, static_cast<size_t>(got));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(head);
    }
    if (answer_ == connect_answer_t::kSilent) {
        pollfd wake = {server_.stop_fd(), POLLIN, 0};
        while (::poll(&wake, 1, -1) < 0 && errno == EINTR) {
        }
        return;
    }
    if (answer_ == connect_answer_t::kAuthRequired) {
        const std::string answer =
            "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
            "Content-Length: 0\r\n\r\n";
        send_all(fd, answer.data(), answer.size());
        return;
    }
    // "CONNECT <target> HTTP/1.1"
    const size_t start = head.find(' ') + 1;
    const int server = connect_target(head.substr(start, head.find(' ', start) - start));
    if (server < 0) {
        const std::string answer = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
        send_all(fd, answer.data(), answer.size());
        return;
    }
    const std::string answer = answer_ == connect_answer_t::kOk
                                   ? "HTTP/1.1 200 Connection established\r\n\r\n"
                                   : "HTTP/1.0 200 OK\r\n\r\n";
    if (send_all(fd, answer.data(), answer.size())) {
        relay(fd, server);
    }
    ::close(server);
}

void connect_test_proxy_t::relay(int client, int server) {
    for (;;) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {server_.stop_fd(), POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[2].revents != 0) {
            return;
        }
        for (int side = 0; side < 2; ++side) {
            if (fds[side].revents == 0) {
                continue;
            }
            char buffer[16384];
            const ssize_t got = ::recv(fds[side].fd, buffer, sizeof(buffer), 0);
            if (got <= 0 || !send_all(fds[1 - side].fd, buffer, static_cast<size_t>(got))) {
                return;
            }
        }
    }
}

}  // namespace test_support
