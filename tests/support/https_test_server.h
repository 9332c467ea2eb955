// test_support::https_test_server_t: a loopback HTTPS server for tests of TLS clients: it
// presents the given certificate and answers every request with 200 and a fixed body, and
// counts the handshakes that completed:
//
//   test_support::https_test_server_t server(identity.cert.Pem(), identity.key.PrivatePem(), "secure");
//   client_get(server.url("/x"));                       // "https://127.0.0.1:<port>/x"
//   EXPECT_EQ(server.handshakes(), 1);
//
// One connection at a time, one request per connection. A client that refuses the certificate
// ends its connection during the handshake; the server goes on with the next one. Failures to
// set up throw std::runtime_error. Making one ignores SIGPIPE in the process. Any thread may call
// any operation.
#pragma once

#include <atomic>
#include <string>

#include <openssl/ssl.h>

#include "tests/support/loopback_server.h"

namespace test_support {

class https_test_server_t {
public:
    // Answers `status` ("OK" for 200, "Not Found" for 404, else "Status") with `body`.
    https_test_server_t(const std::string& cert_pem, const std::string& key_pem, const std::string& body,
                        int status = 200);
    // Stops serving: the connection being answered is finished first.
    ~https_test_server_t();
    https_test_server_t(const https_test_server_t&) = delete;
    https_test_server_t& operator=(const https_test_server_t&) = delete;

    int port() const { return server_.port(); }
    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;
    // Handshakes completed so far.
    int handshakes() const { return handshakes_.load(); }

private:
    void answer(int fd);

    SSL_CTX* ctx_ = nullptr;
    std::string body_;
    int status_ = 200;
    std::atomic<int> handshakes_{0};
    loopback_server_t server_;
};

}  // namespace test_support
