// Test helpers for unix socket streams and devices: a connected pair over a real socket file
// (a listener in a temporary folder, a client and the stream accepted for it), and a linked pair
// of devices over a socketpair, as two processes that already share a connection have it.
//
//   test_support::unix_stream_pair_t pair(folder.path() + "/s");
//   pair.client->Write("abc", 3, 0);
//   pair.server->Read(buffer, 3, 0);
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "network/unix_socket_dev.h"
#include "network/unix_socket_stream.h"

namespace test_support {

// Whether anything exists at `path` (lstat).
inline bool socket_file_exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A listener bound at `path`, a client connected to it and the stream the listener accepted for
// it. The client's connect completes in the listener's backlog, so all of it runs on one thread.
struct unix_stream_pair_t {
    explicit unix_stream_pair_t(const std::string& path)
        : listener(std::make_unique<posix::CUnixSocketStream>(path)) {
        listener->Bind();
        listener->Listen(-1);
        client = posix::CreateClientUnixSocketStream(path, 5000);
        server = listener->Accept(5000);
    }

    std::unique_ptr<posix::CUnixSocketStream> listener;
    std::unique_ptr<posix::CUnixSocketStream> client;
    std::unique_ptr<posix::CUnixSocketStream> server;
};

// Two devices over the ends of a socketpair (non-blocking, as accepted streams are); `label`
// stands for the path in their texts. No socket file.
struct unix_dev_link_t {
    explicit unix_dev_link_t(const std::string& label) {
        int fds[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            throw std::runtime_error("socketpair failed");
        }
        posix::SetDescriptorNonBlocking(fds[0]);
        posix::SetDescriptorNonBlocking(fds[1]);
        first = boost::make_shared<posix::CUnixSocketDev>(std::make_unique<posix::CUnixSocketStream>(
            label, fds[0], boost::shared_ptr<posix::CUnixSocketStream::CCleaner>()));
        second = boost::make_shared<posix::CUnixSocketDev>(std::make_unique<posix::CUnixSocketStream>(
            label, fds[1], boost::shared_ptr<posix::CUnixSocketStream::CCleaner>()));
    }

    boost::shared_ptr<posix::CUnixSocketDev> first;
    boost::shared_ptr<posix::CUnixSocketDev> second;
};

}  // namespace test_support
