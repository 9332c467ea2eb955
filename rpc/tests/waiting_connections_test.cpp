// The connections the kRPC server has accepted and not taken on, over real loopback sockets: which
// have sent, which peers went, and which an address loses beyond its share.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "network/socket_ip.h"
#include "network/tests/net_test_support.h"
#include "rpc/waiting_connections.h"
#include "tests/support/connection_flood.h"

namespace {

// A listener on 127.0.0.1 whose accepted connections wait in `waiting`, and their peers.
class waiting_room_t {
public:
    waiting_room_t() : listener_("127.0.0.1") {}

    // A peer from `source` that sends `bytes` (none when empty); its connection waits, as one that
    // has sent when `sent`.
    int add(const char* source, const std::string& bytes = std::string(), bool sent = false) {
        const int peer =
            test_support::try_connect_loopback_from(source, static_cast<uint16_t>(listener_.port()));
        if (peer < 0) {
            test_support::throw_errno("connect");
        }
        peers_.push_back(peer);
        if (!bytes.empty() && ::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
            test_support::throw_errno("send");
        }
        api::CSocketIP socket(listener_.accept(), true, std::string("remote: ") + source);
        waiting.add(socket, source, sent);
        return peer;
    }
    ~waiting_room_t() {
        for (const int peer : peers_) {
            ::close(peer);
        }
    }

    // Polls until `done` holds (at most 5 s).
    template <typename Done>
    bool poll_until(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < until) {
            waiting.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    kavorrpc::waiting_connections_t waiting;

private:
    test_support::tcp_listener_t listener_;
    std::vector<int> peers_;
};

TEST(WaitingConnections, APollMarksThoseThatHaveSentAndDropsThoseWhosePeerWent) {
    waiting_room_t room;
    room.add("127.0.0.2");
    room.add("127.0.0.2", "x");
    const int gone = room.add("127.0.0.3");
    ::shutdown(gone, SHUT_RDWR);
    EXPECT_TRUE(room.poll_until([&] { return room.waiting.sent() == 1 && room.waiting.size() == 2; }));
    EXPECT_EQ(room.waiting.from("127.0.0.2"), 2u);
    EXPECT_EQ(room.waiting.from("127.0.0.3"), 0u);
    // The one that sent is marked, and its bytes are still there for its processor.
    auto it = room.waiting.begin();
    EXPECT_FALSE(it->sent);
    ++it;
    EXPECT_TRUE(it->sent);
    char byte = 0;
    const int fd = room.waiting.take(it);
    EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), 1);
    EXPECT_EQ(byte, 'x');
    ::close(fd);
    EXPECT_EQ(room.waiting.sent(), 0u);
}

TEST(WaitingConnections, AnAddressBeyondItsShareLosesItsOldestIdleOnesThenItsNewest) {
    struct case_t {
        const char* name;
        const char* kinds;  // per waiting connection from 127.0.0.2, oldest first: i idle, s sent
        size_t taken;       // the address's connections taken on
        size_t share;
        size_t most;
        int idle_ms;
        const char* left;  // the kinds that still wait
    };
    const case_t cases[] = {
        {"within its share", "iis", 0, 3, 8, 0, "iis"},
        {"its oldest idle ones", "isis", 1, 2, 8, 0, "ss"},
        {"idle ones that have not had their moment", "isis", 1, 2, 8, 600000, "isis"},
        {"those that have sent, the newest", "sss", 0, 8, 1, 0, "s"},
        {"both", "issis", 3, 4, 2, 0, "ss"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        waiting_room_t room;
        for (const char* kind = c.kinds; *kind != 0; ++kind) {
            room.add("127.0.0.2", std::string(), *kind == 's');
        }
        room.add("127.0.0.3");  // another address, within its share throughout
        const size_t closed = room.waiting.close_beyond_share(
            c.share, c.most, c.idle_ms, [&](const std::string& s) { return s == "127.0.0.2" ? c.taken : 0; });
        std::string left;
        for (auto it = room.waiting.begin(); it != room.waiting.end(); ++it) {
            if (it->source == "127.0.0.2") {
                left += it->sent ? 's' : 'i';
            }
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(closed, std::string(c.kinds).size() - left.size());
        EXPECT_EQ(room.waiting.from("127.0.0.3"), 1u);
    }
}

TEST(WaitingConnections, TheOldestIdleOneGoesFirstForTheReserveAndNoneYoungForTheTimeOut) {
    waiting_room_t room;
    room.add("127.0.0.2", std::string(), true);
    room.add("127.0.0.2");
    EXPECT_EQ(room.waiting.close_waited(600000), 0u);
    EXPECT_EQ(room.waiting.close_waited(0), 0u);  // no limit
    // The idle one goes first, then the one that has sent.
    EXPECT_TRUE(room.waiting.close_oldest());
    EXPECT_EQ(room.waiting.sent(), 1u);
    EXPECT_TRUE(room.waiting.close_oldest());
    EXPECT_FALSE(room.waiting.close_oldest());
    EXPECT_TRUE(room.waiting.empty());
}

}  // namespace
