// test_support::loopback_server_t: a listening socket on 127.0.0.1 (a port the kernel picked)
// whose connections one thread hands, one at a time, to a handler, until stop():
//
//   test_support::loopback_server_t server;                 // listening, not yet serving
//   server.start([this](int fd) { answer(fd); });
//   connect_to(server.port());
//   server.stop();                                          // before what the handler uses goes
//
// The connection is closed when the handler returns. stop_fd() becomes readable once stop() has
// begun, so a handler that polls it together with its connection ends early; stop() waits for the
// handler being run. The destructor stops too, but an owner whose handler uses its other members
// calls stop() first. Set-up failures throw std::runtime_error with errno's text.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>
#include <utility>

#include "tests/support/loopback_pair.h"

namespace test_support {

class loopback_server_t {
public:
    using handler_t = std::function<void(int fd)>;

    loopback_server_t() {
        if (::pipe2(wake_, O_CLOEXEC) != 0) {
            throw_errno("pipe");
        }
    }
    ~loopback_server_t() {
        stop();
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    loopback_server_t(const loopback_server_t&) = delete;
    loopback_server_t& operator=(const loopback_server_t&) = delete;

    int port() const { return listener_.port(); }
    // Readable once stop() has begun.
    int stop_fd() const { return wake_[0]; }

    // Starts the thread that accepts connections and runs `handler` on each; called once.
    void start(handler_t handler) {
        thread_ = std::thread([this, handler = std::move(handler)] { serve(handler); });
    }

    // Ends serving; waits for the connection being handled. Later calls do nothing.
    void stop() {
        if (!thread_.joinable()) {
            return;
        }
        const char stop = 's';
        while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }

private:
    void serve(const handler_t& handler) {
        for (;;) {
            pollfd ready[2] = {{listener_.fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (ready[1].revents != 0) {
                return;
            }
            const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                handler(fd);
                ::close(fd);
            }
        }
    }

    loopback_listener_t listener_;
    int wake_[2] = {-1, -1};  // written once by stop()
    std::thread thread_;
};

}  // namespace test_support
