// The loopback HTTP server answers by request target and keeps the heads; the refusing port
// refuses.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/http_test_server.h"

namespace {

// Connects to the loopback port, sends `request` and reads until the server closes; errno of a
// failed connect as "connect: <errno>".
std::string http_exchange(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        // Saved before close(), which may overwrite errno.
        const int error = errno;
        ::close(fd);
        return "connect: " + std::to_string(error);
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[1024];
    ssize_t n;
    // The end of the answer is the server closing the connection, not a Content-Length, so a
    // server that kept it open would block here. A receive error also ends the loop, and the
    // caller then gets what came so far.
    while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) {
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer;
}

TEST(HttpTestServer, AnswersByTargetAndKeepsTheRequestHeads) {
    test_support::http_test_server_t server;
    // The length is given because the body holds a zero byte: built from the bare literal, the
    // string would end after its first byte.
    server.serve("/a.crl", 200, std::string("\x30\x00\x01", 3));
    // An absolute URL as request target, the form a client sends to a proxy; the server looks it
    // up as it stands in the request line.
    server.serve("http://elsewhere/b", 503, "busy");
    EXPECT_EQ(server.url("/a.crl"), "http://127.0.0.1:" + std::to_string(server.port()) + "/a.crl");

    EXPECT_EQ(http_exchange(server.port(), "GET /a.crl HTTP/1.1\r\nHost: x\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 3\r\n"
              "Connection: close\r\n\r\n" +
                  std::string("\x30\x00\x01", 3));
    EXPECT_EQ(http_exchange(server.port(), "GET http://elsewhere/b HTTP/1.1\r\n\r\n").substr(0, 21),
              "HTTP/1.1 503 Status\r\n");
    EXPECT_EQ(http_exchange(server.port(), "GET /other HTTP/1.1\r\n\r\n").substr(0, 24),
              "HTTP/1.1 404 Not Found\r\n");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The kept head ends with the line feed of its last header; the blank line that closes the
    // head is not part of it.
    EXPECT_EQ(requests[0], "GET /a.crl HTTP/1.1\r\nHost: x\r\n");
}

TEST(HttpTestServer, RefusingPortRefusesConnections) {
    test_support::refusing_port_t port;
    EXPECT_EQ(http_exchange(port.port(), "GET / HTTP/1.1\r\n\r\n"),
              "connect: " + std::to_string(ECONNREFUSED));
}

TEST(HttpTestServer, KeepsTheBodiesOfRequests) {
    test_support::http_test_server_t server;
    server.serve("/ocsp", 200, "answer");
    // Five body bytes with a zero in the middle, under a lower-case header name: the server has to
    // match the name in any case and read the body by its length.
    const std::string post = "POST /ocsp HTTP/1.1\r\ncontent-length: 5\r\n\r\nab" + std::string("\0de", 3);
    EXPECT_EQ(http_exchange(server.port(), post).substr(0, 15), "HTTP/1.1 200 OK");
    http_exchange(server.port(), "GET /ocsp HTTP/1.1\r\n\r\n");
    // A request without a body adds an empty entry, so the bodies stay in step with the requests.
    EXPECT_EQ(server.bodies(), (std::vector<std::string>{std::string("ab\0de", 5), ""}));
}

}  // namespace
