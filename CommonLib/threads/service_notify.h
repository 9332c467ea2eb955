// The readiness message of a service manager's Type=notify protocol: one datagram of "KEY=VALUE"
// lines ("READY=1") sent to the Unix socket that $NOTIFY_SOCKET names (a path, or "@name" in the
// abstract namespace). A service tells its manager so once it serves; a manager of our own
// listens on a notification socket:
//
//   posix::notify_service_manager("READY=1");   // false when no manager listens (no NOTIFY_SOCKET)
//
//   posix::notification_socket_t socket("kavortpx-start");
//   ::setenv("NOTIFY_SOCKET", socket.name().c_str(), 1);   // for the processes started from here
//   ... poll socket.fd() for POLLIN ...
//   if (socket.received("READY=1")) { ... }
//
// No shared state; a socket object is used by one thread.
#pragma once

#include <string>

#include <sys/types.h>

namespace posix {

// Sends `state` to the socket of $NOTIFY_SOCKET. False, sending nothing, when the variable is
// unset or empty; true once sent. A failed send raises posix::errno_exc_t "Failed to notify the
// service manager at [%1]." with the socket's name.
bool notify_service_manager(const std::string& state);

// A socket receiving notifications, in the abstract namespace (nothing on disk to remove), named
// after `prefix`, this process's pid and 16 random hex digits ("@prefix/pid/random": apart from
// the sockets of processes with the same pid in other PID namespaces), and closed with the object.
class notification_socket_t {
public:
    // Raises posix::errno_exc_t "Failed to create the notification socket [%1]." with the name.
    explicit notification_socket_t(const std::string& prefix);
    ~notification_socket_t();
    notification_socket_t(const notification_socket_t&) = delete;
    notification_socket_t& operator=(const notification_socket_t&) = delete;

    // The name as $NOTIFY_SOCKET gives it ("@" + the abstract name).
    const std::string& name() const { return name_; }
    // The descriptor to poll for POLLIN (non-blocking, close-on-exec).
    int fd() const { return fd_; }
    // Reads every datagram waiting now; true when one of them holds the line `line`.
    bool received(const std::string& line);
    // Forgets the descriptor without closing it, for a forked child that closes every
    // descriptor itself (a daemon): closing the number later could hit another file by then.
    void abandon() { fd_ = -1; }

private:
    int fd_ = -1;
    std::string name_;
};

}  // namespace posix
