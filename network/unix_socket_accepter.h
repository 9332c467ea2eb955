// posix::CUnixSocketAccepter: the connection source of io::CConnServer (conn_server.h) for a
// unix socket file. It binds and listens on the path at construction; each Accept waits for one
// client and hands it on as a posix::CUnixSocketDev (unix_socket_dev.h); Stop ends a pending
// Accept and closes every device handed out that still lives.
//
//   io::CConnServer server(std::make_unique<posix::CUnixSocketAccepter>(path,
//   posix::UnixSocketAccess::OwnerAndGroup),
//                          handler);
//
// Accept runs on the server thread while Stop runs on the stopping thread: the list of handed-out
// devices (weak references, so a finished connection is not kept alive) is under a mutex.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "network/conn_server.h"
#include "network/unix_socket_dev.h"
#include "network/unix_socket_stream.h"

namespace posix {

// Who may connect to the socket file: its mode. Any other value leaves the mode as bound (0600).
enum class UnixSocketAccess {
    AllUsers = 0,       // 0666
    OwnerAndGroup = 1,  // 0660
    OwnerOnly = 2,      // 0600
};

class CUnixSocketAccepter : public io::CConnServer::IAccepter {
public:
    // Binds `path` (refusing an existing file, creating missing directories), sets the mode of
    // `access` and listens with a backlog of 128. A failure closes the socket, lets the cleaner
    // remove a file it made, and propagates.
    CUnixSocketAccepter(const std::string& path, UnixSocketAccess access);
    // With AllUsers.
    explicit CUnixSocketAccepter(const std::string& path);
    ~CUnixSocketAccepter() override;

    // Waits up to 21 days for a client ("Interrupted by user" after Stop, "Timed out"), wraps it
    // in a new device, records it and calls `on_device` with it (an empty function raises
    // std::bad_function_call).
    void Accept(const std::function<void(boost::shared_ptr<io::io_dev_t>)>& on_device) override;
    // Closes the listener, then every recorded device that still lives.
    void Stop() override;

private:
    CUnixSocketStream listener_;
    std::vector<boost::weak_ptr<CUnixSocketDev>> devices_;  // guarded by mutex_
    std::mutex mutex_;
};

}  // namespace posix
