#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace test_support {

namespace {

[[noreturn]] void fail_errno_http(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A TCP socket bound to 127.0.0.1 on a port the kernel picks; `port` receives the port.
int bound_loopback_socket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail_errno_http("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        fail_errno_http("bind on loopback");
    }
    port = ntohs(address.sin_port);
    return fd;
}

void send_all_http(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t sent = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return;  // the client went away; nothing to answer
        }
        done += static_cast<size_t>(sent);
    }
}

// The value of the head's Content-Length line (any letter case), 0 without one.
size_t content_length_of(const std::string& head) {
    std::string lower = head;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const size_t line = lower.find("\r\ncontent-length:");
    return line == std::string::npos ? 0 : std::strtoul(lower.c_str() + line + 17, nullptr, 10);
}

std::string loopback_url(int port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace

http_test_server_t::http_test_server_t() {
    server_.start([this](int fd) { answer(fd); });
}

http_test_server_t::~http_test_server_t() {
    server_.stop();
}

std::string http_test_server_t::url(const std::string& path) const {
    return loopback_url(server_.port(), path);
}

void http_test_server_t::serve(const std::string& target, int status,
                               const std::vector<unsigned char>& body) {
    serve(target, status, std::string(body.begin(), body.end()));
}

void http_test_server_t::serve(const std::string& target, int status, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    responses_[target] = response_t{status, body};
}

std::vector<std::string> http_test_server_t::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> http_test_server_t::bodies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bodies_;
}

void http_test_server_t::answer(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd ready[2] = {{fd, POLLIN, 0}, {server_.stop_fd(), POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (ready[1].revents != 0 && ready[0].revents == 0) {
            return;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        head.append(buffer, static_cast<size_t>(n));
    }
    const size_t head_end = head.find("\r\n\r\n");
    std::string body = head_end == std::string::npos ? std::string() : head.substr(head_end + 4);
    head.erase(head_end == std::string::npos ? head.size() : head_end + 2);
    const size_t body_size = content_length_of(head);
    while (body.size() < body_size && body.size() < (size_t(1) << 24)) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        body.append(buffer, static_cast<size_t>(n));
    }
    const size_t first_blank = head.find(' ');
    const size_t second_blank =
        first_blank == std::string::npos ? first_blank : head.find(' ', first_blank + 1);
    const std::string target = second_blank == std::string::npos
                                   ? std::string()
                                   : head.substr(first_blank + 1, second_blank - first_blank - 1);
    response_t response;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(head);
        bodies_.push_back(body);
        const auto found = responses_.find(target);
        if (found != responses_.end()) {
            response = found->second;
        }
    }
    const char* reason = response.status == 200 ? "OK" : response.status == 404 ? "Not Found" : "Status";
    send_all_http(fd, "HTTP/1.1 " + std::to_string(response.status) + " " + reason +
                          "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n" +
                          response.body);
    ::shutdown(fd, SHUT_WR);
}

// In the body: a member initialiser would run before port_'s own and lose the port.
refusing_port_t::refusing_port_t() {
    fd_ = bound_loopback_socket(port_);
}

refusing_port_t::~refusing_port_t() {
    ::close(fd_);
}

std::string refusing_port_t::url(const std::string& path) const {
    return loopback_url(port_, path);
}

silent_port_t::silent_port_t() {
    fd_ = bound_loopback_socket(port_);
    if (::listen(fd_, 16) != 0) {
        const int saved = errno;
        ::close(fd_);
        errno = saved;
        fail_errno_http("listen on loopback");
    }
}

silent_port_t::~silent_port_t() {
    ::close(fd_);
}

std::string silent_port_t::url(const std::string& path) const {
    return loopback_url(port_, path);
}

}  // namespace test_support
