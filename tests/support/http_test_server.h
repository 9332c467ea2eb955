// test_support::http_test_server_t: a small HTTP/1.1 server on the loopback interface for tests
// of code that downloads (CRLs, OCSP answers): it answers each request by its request target with
// a status and a body set beforehand, and keeps the request heads it received, so that a test can
// also stand it in for a proxy and check what a client sent it:
//
//   test_support::http_test_server_t server;
//   server.serve("/ca.crl", 200, crl_der);
//   download(server.url("/ca.crl"));                      // "http://127.0.0.1:<port>/ca.crl"
//   server.serve("http://host/x.crl", 200, body);         // a proxy gets the absolute target
//   EXPECT_NE(server.requests()[0].find("Proxy-Authorization: Basic "), std::string::npos);
//
// One connection at a time, one request per connection ("Connection: close"); an unknown target
// gets 404 "Not Found". test_support::refusing_port_t is a loopback port that refuses every
// connection at once (bound, never listening), for "the server is down"; test_support::silent_port_t
// takes connections (the kernel's backlog) and never answers, for "the server does not answer".
//
// Thread-safety: any thread may call any operation. Failures to set up throw std::runtime_error.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

namespace test_support {

class http_test_server_t {
public:
    http_test_server_t();
    // Stops serving: the connection being answered is finished first.
    ~http_test_server_t();
    http_test_server_t(const http_test_server_t&) = delete;
    http_test_server_t& operator=(const http_test_server_t&) = delete;

    int port() const { return server_.port(); }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;
    // From now on a request for `target` (the request line's second word, exactly) gets `status`
    // with `body`; the reason phrase is "OK" for 200, "Not Found" for 404, else "Status".
    void serve(const std::string& target, int status, const std::vector<unsigned char>& body);
    void serve(const std::string& target, int status, const std::string& body);
    // The heads (request line and header lines, up to the empty line) received so far, in order.
    std::vector<std::string> requests() const;
    // The bodies of those requests (as long as their Content-Length says), in the same order.
    std::vector<std::string> bodies() const;

private:
    struct response_t {
        int status = 404;
        std::string body;
    };
    void answer(int fd);

    mutable std::mutex mutex_;
    std::map<std::string, response_t> responses_;  // guarded by mutex_
    std::vector<std::string> requests_;            // guarded by mutex_
    std::vector<std::string> bodies_;              // guarded by mutex_
    loopback_server_t server_;
};

class refusing_port_t {
public:
    refusing_port_t();
    ~refusing_port_t();
    refusing_port_t(const refusing_port_t&) = delete;
    refusing_port_t& operator=(const refusing_port_t&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;

private:
    int fd_ = -1;
    int port_ = 0;
};

class silent_port_t {
public:
    silent_port_t();
    ~silent_port_t();
    silent_port_t(const silent_port_t&) = delete;
    silent_port_t& operator=(const silent_port_t&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace test_support
