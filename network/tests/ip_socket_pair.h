// The two ends of one loopback TCP connection, each adopted by a connected api::CSocketIP, for the
// tests of the IP socket and of the traffic crypters over it:
//
//   const test_support::ip_socket_pair_t pair = test_support::make_ip_socket_pair();
//   pair.client->Send("ping", 4, 5);
//   pair.server->Recv(buffer, 4, 5);
//
// listen_on_free_port makes an api::CSocketIP a listener on a loopback port nobody uses.
//
// raw_socket_dev_t hands a crypter built by a test the socket's raw transfers, as the socket's
// encryption switch does with its own private view.
#pragma once

#include <cstdint>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "network/nonblocking_io_dev.h"
#include "network/socket_ip.h"
#include "network/tests/net_test_support.h"

namespace test_support {

struct ip_socket_pair_t {
    boost::shared_ptr<api::CSocketIP> client;
    boost::shared_ptr<api::CSocketIP> server;
};

inline ip_socket_pair_t make_ip_socket_pair(const std::string& address = "127.0.0.1") {
    tcp_listener_t listener(address);
    const int client = listener.connect();
    const int server = listener.accept();
    return {boost::make_shared<api::CSocketIP>(client, true, "client"),
            boost::make_shared<api::CSocketIP>(server, true, "server")};
}

// Binds `listener` to a port that is free now and listens there; the port.
inline int listen_on_free_port(api::CSocketIP& listener) {
    const int port = closed_port();
    uint16_t bound = 0;
    listener.BindToPortRange(static_cast<uint16_t>(port), static_cast<uint16_t>(port), bound, false, false,
                             true, nullptr);
    listener.Listen();
    return port;
}

// The socket's raw slots as an io::INonBlockingIoDev; the socket must outlive it.
class raw_socket_dev_t : public io::INonBlockingIoDev {
public:
    explicit raw_socket_dev_t(api::CSocketIP& socket) : socket_(socket) {}
    std::streamsize Read(byte_t* buffer, size_t n) override { return socket_.Read(buffer, n); }
    std::streamsize Write(const byte_t* buffer, size_t n) override { return socket_.Write(buffer, n); }
    bool NonBlockingRead(byte_t* buffer, size_t n, std::streamsize& count) override {
        return socket_.NonBlockingRead(buffer, n, count);
    }
    bool NonBlockingWrite(const byte_t* buffer, size_t n, std::streamsize& count) override {
        return socket_.NonBlockingWrite(buffer, n, count);
    }

private:
    api::CSocketIP& socket_;
};

}  // namespace test_support
