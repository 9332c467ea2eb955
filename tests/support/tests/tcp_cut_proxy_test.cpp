// The cutting proxy is what the reconnect tests trust to break a connection exactly where their
// script says and nowhere else; a proxy that lost bytes on its own would show as a protocol fault.
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/loopback_pair.h"
#include "tests/support/tcp_cut_proxy.h"

namespace {

using test_support::cut_t;
using test_support::kClientToServer;
using test_support::kServerToClient;

void send_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        ASSERT_GT(sent, 0);
        done += static_cast<size_t>(sent);
    }
}

// Everything until the end of the connection, or until an error.
std::string receive_all(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

// A 13-byte header (type, u32 payload size, u64 serial) and the payload.
std::string packet(int type, const std::string& payload) {
    std::string bytes(1, static_cast<char>(type));
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
    }
    bytes += std::string(8, '\0');
    return bytes + payload;
}

TEST(TcpCutProxy, ACutForwardsExactlyTheBytesBeforeItAndEndsBothSides) {
    const std::string stream = packet(0, "abc") + packet(1, "") + packet(0, std::string(1000, 'x'));
    const struct {
        const char* name;
        cut_t cut;
        size_t forwarded;
    } cases[] = {
        {"at a byte", cut_t::at_byte(kClientToServer, 7), 7},
        {"at the next packet boundary", cut_t::at_packet_boundary(kClientToServer, 5, 0), 16},
        {"inside the first packet of a type", cut_t::in_packet_of_type(kClientToServer, 1, 6, 0), 16 + 6},
        // Read from the second packet on, the first data packet is the third.
        {"with the packets starting later", cut_t::in_packet_of_type(kClientToServer, 0, 2, 16), 16 + 13 + 2},
    };
    for (const auto& c : cases) {
        test_support::loopback_listener_t listener;
        test_support::connection_script_t script;
        script.cut = c.cut;
        test_support::tcp_cut_proxy_t proxy(listener.port(), {script});
        const int client = proxy.connect();
        const int server = listener.accept();
        send_all(client, stream);
        EXPECT_EQ(receive_all(server), stream.substr(0, c.forwarded)) << c.name;
        EXPECT_EQ(receive_all(client), "") << c.name;
        EXPECT_TRUE(proxy.wait_cuts(1, 10000)) << c.name;
        ::close(client);
        ::close(server);
    }
}

}  // namespace
