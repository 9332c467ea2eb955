// Loopback peers for the network tests: listeners on any loopback address, a port nobody listens
// on, a listener that never answers a connect, a wait until a thread blocks in a system call, and
// a body run in a child process (for the network policy, whose switches never clear), and SIGPIPE
// ignored for a test's sends to a peer that is gone:
//
//   test_support::tcp_listener_t listener("::1");         // a free port on ::1
//   const int port = test_support::closed_port();          // refused on 127.0.0.1
//   test_support::hanging_listener_t hanging;              // a connect to it waits
//   EXPECT_EXIT(test_support::exit_with([] { return std::string(); }), testing::ExitedWithCode(0), "");
//
// Failures throw std::runtime_error with errno's text. Only loopback addresses are used.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CommonLib/config/agent_options.h"
#include "tests/support/blocked_thread.h"
#include "tests/support/loopback_pair.h"
#include "tests/support/temp_folder.h"

namespace test_support {

// The address text and port as one socket address (IPv4 or IPv6 by the text).
inline sockaddr_storage loopback_address(const std::string& address, int port) {
    sockaddr_storage storage{};
    if (address.find(':') == std::string::npos) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &v4.sin_addr);
    } else {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr);
    }
    return storage;
}

inline socklen_t address_length(const sockaddr_storage& address) {
    return address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

// A listening TCP socket on `address` with a port the kernel picked.
class tcp_listener_t {
public:
    explicit tcp_listener_t(const std::string& address = "127.0.0.1", int backlog = 16) : address_(address) {
        sockaddr_storage storage = loopback_address(address, 0);
        fd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            throw_errno("socket");
        }
        socklen_t length = address_length(storage);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd_, backlog) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
            throw_errno("listen on " + address);
        }
        port_ = ntohs(storage.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(storage).sin_port
                                                   : reinterpret_cast<sockaddr_in6&>(storage).sin6_port);
    }
    ~tcp_listener_t() { ::close(fd_); }
    tcp_listener_t(const tcp_listener_t&) = delete;
    tcp_listener_t& operator=(const tcp_listener_t&) = delete;

    int port() const { return port_; }
    int fd() const { return fd_; }
    // The next connection (blocking).
    int accept() const {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            throw_errno("accept");
        }
        return fd;
    }
    // A new blocking connection to the listener.
    int connect() const {
        const sockaddr_storage storage = loopback_address(address_, port_);
        const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            throw_errno("socket");
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), address_length(storage)) != 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            throw_errno("connect to " + address_);
        }
        return fd;
    }

private:
    std::string address_;
    int fd_ = -1;
    int port_ = 0;
};

// A port on `address` that nobody listens on: bound once by us, then let go.
inline int closed_port(const std::string& address = "127.0.0.1") {
    return tcp_listener_t(address).port();
}

// A listener on `address` whose queue of finished connections is full and that never accepts:
// with backlog 0 the kernel queues one connection (made here) and drops every later SYN, so a
// connect to it waits until its own time-out.
class hanging_listener_t {
public:
    explicit hanging_listener_t(const std::string& address = "127.0.0.1")
        : listener_(address, 0), filler_(listener_.connect()) {}
    ~hanging_listener_t() { ::close(filler_); }
    hanging_listener_t(const hanging_listener_t&) = delete;
    hanging_listener_t& operator=(const hanging_listener_t&) = delete;

    int port() const { return listener_.port(); }

private:
    tcp_listener_t listener_;
    int filler_;
};

// Loads agent options from a key = value file, as the system reads them, for one test, and loads
// the values of the network options from before when it goes. An option the file does not name
// keeps its value, except EndpointResolvePreference, which every load reads (absent as 0).
class agent_options_scope_t {
public:
    using values_t = std::vector<std::pair<std::string, std::string>>;

    explicit agent_options_scope_t(std::initializer_list<std::pair<std::string, std::string>> values) {
        const CAgentOptions& options = CAgentOptions::Instance();
        saved_ = {
            {"SocketConnectionRetryCount", std::to_string(options.GetSocketConnectionRetryCount())},
            {"SocketConnectionRetryIntervalSec",
             std::to_string(options.GetSocketConnectionRetryIntervalSec())},
            {"PosixSocketConnectionTimeoutSec", std::to_string(options.GetPosixSocketConnectionTimeoutSec())},
            {"EndpointResolvePreference", std::to_string(options.GetEndpointResolvePreference())},
            {"ForceAgentTLS", std::to_string(options.GetForceAgentTLS())},
            {"TraceBindRetries", options.GetTraceBindRetries() ? "1" : "0"}};
        load(values_t(values));
    }
    ~agent_options_scope_t() { load(saved_); }
    agent_options_scope_t(const agent_options_scope_t&) = delete;
    agent_options_scope_t& operator=(const agent_options_scope_t&) = delete;

    void load(const values_t& values) {
        const std::string path = folder_.path() + "/KavorAgentConfig";
        {
            std::ofstream file(path, std::ios::trunc);
            for (const auto& value : values) {
                file << value.first << " = " << value.second << "\n";
            }
        }
        CAgentOptions::Instance().LoadFrom(path);
    }

private:
    temp_folder_t folder_{"kavor net options"};
    values_t saved_;
};

// SIGPIPE ignored while the object lives, its disposition from before put back afterwards: the
// sockets' sends use flags 0, so a send to a peer that is gone raises SIGPIPE, which the service
// process handles itself and a test must not die of.
class sigpipe_ignored_t {
public:
    sigpipe_ignored_t() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &previous_);
    }
    ~sigpipe_ignored_t() { ::sigaction(SIGPIPE, &previous_, nullptr); }
    sigpipe_ignored_t(const sigpipe_ignored_t&) = delete;
    sigpipe_ignored_t& operator=(const sigpipe_ignored_t&) = delete;

private:
    struct sigaction previous_ {};
};

// For the body of EXPECT_EXIT: runs `body` in the child, writes its complaint (or the exception
// that left it) to standard error and ends the child with 0 when there was none, else 1.
inline void exit_with(const std::function<std::string()>& body) {
    std::string complaint;
    try {
        complaint = body();
    } catch (const std::exception& e) {
        complaint = std::string("exception: ") + e.what();
    }
    if (!complaint.empty()) {
        std::fprintf(stderr, "%s\n", complaint.c_str());
    }
    std::fflush(stderr);
    ::_exit(complaint.empty() ? 0 : 1);
}

}  // namespace test_support
