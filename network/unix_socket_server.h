// posix::CUnixSocketServer: a local server on a socket file path that serves any number of
// clients at once: an io::CConnServer (conn_server.h) over a posix::CUnixSocketAccepter
// (unix_socket_accepter.h). It runs from construction; destroying it stops the server (the open
// connections are closed and their handlers joined). The socket file goes when the last stream
// sharing it goes: the listener and every accepted connection.
//
//   auto server = posix::CreateUnixSocketServer(path, [](boost::shared_ptr<io::io_dev_t> dev) { ... });
//
// No operations beyond construction and destruction.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "network/conn_server.h"
#include "network/unix_socket_accepter.h"

namespace posix {

class CUnixSocketServer {
public:
    // Binds `path` with the mode of `access` and starts serving with `handler`; failures of the
    // accepter propagate.
    CUnixSocketServer(const std::string& path, const io::CConnServer::Handler& handler,
                      UnixSocketAccess access);
    CUnixSocketServer(const CUnixSocketServer&) = delete;
    CUnixSocketServer& operator=(const CUnixSocketServer&) = delete;

private:
    const std::string path_;
    io::CConnServer server_;
};

// A new server on `path` that any local user may connect to (UnixSocketAccess::AllUsers).
boost::shared_ptr<CUnixSocketServer> CreateUnixSocketServer(const std::string& path,
                                                            const io::CConnServer::Handler& handler);

}  // namespace posix
