// test_support::connect_test_proxy_t: a small HTTP CONNECT proxy on the loopback interface for
// tests of tunnelling clients: it records each request head it gets and answers as the test
// says; after a 200 answer it relays the connection to the host and port the CONNECT line
// names:
//
//   test_support::connect_test_proxy_t proxy(test_support::connect_answer_t::kOk);
//   write_proxy_file("https_proxy=http://u:p@127.0.0.1:" + std::to_string(proxy.port()));
//   ...                                              // a client tunnels through it
//   EXPECT_EQ(proxy.requests()[0], "CONNECT 127.0.0.1:443 HTTP/1.1\r\n...\r\n\r\n");
//
// One connection at a time. kSilent reads the request and never answers; that connection is
// closed only when the proxy goes. Thread-safety: any thread may call any operation. Failures
// to set up throw std::runtime_error.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

namespace test_support {

enum class connect_answer_t {
    kOk,            // "HTTP/1.1 200 Connection established", then the relay
    kOkHttp10,      // "HTTP/1.0 200 OK", then the relay
    kAuthRequired,  // "HTTP/1.1 407 Proxy Authentication Required", then closed
    kSilent,        // nothing
};

class connect_test_proxy_t {
public:
    explicit connect_test_proxy_t(connect_answer_t answer);
    ~connect_test_proxy_t();
    connect_test_proxy_t(const connect_test_proxy_t&) = delete;
    connect_test_proxy_t& operator=(const connect_test_proxy_t&) = delete;

    int port() const { return server_.port(); }
    // The request heads received so far (up to and with the empty line), in order.
    std::vector<std::string> requests() const;

private:
    void serve(int fd);
    // Copies bytes both ways until one side ends or the proxy goes.
    void relay(int client, int server);

    const connect_answer_t answer_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;  // guarded by mutex_
    loopback_server_t server_;
};

}  // namespace test_support
