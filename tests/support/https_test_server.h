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
#include <thread>

#include <openssl/ssl.h>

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

    int port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;
    // Handshakes completed so far.
    int handshakes() const { return handshakes_.load(); }

private:
    void serve_loop();
    void answer(int fd);

    SSL_CTX* ctx_ = nullptr;
    std::string body_;
    int status_ = 200;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};  // written once by the destructor
    int port_ = 0;
    std::atomic<int> handshakes_{0};
    std::thread server_;
};

}  // namespace test_support
