/*
 * Joins a unix socket accepter to the generic connection server, which takes ownership of it and
 * runs the handler for its clients.
 */
#include "network/unix_socket_server.h"

#include <memory>

#include <boost/make_shared.hpp>

namespace posix {

// path_ must stay declared before server_: members are built in declaration order, and the
// accepter reads path_ while server_ is being built.
CUnixSocketServer::CUnixSocketServer(const std::string& path, const io::CConnServer::Handler& handler,
                                     UnixSocketAccess access)
    : path_(path), server_(std::make_unique<CUnixSocketAccepter>(path_, access), handler) {}

boost::shared_ptr<CUnixSocketServer> CreateUnixSocketServer(const std::string& path,
                                                            const io::CConnServer::Handler& handler) {
    return boost::make_shared<CUnixSocketServer>(path, handler, UnixSocketAccess::AllUsers);
}

}  // namespace posix
