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
    explicit waiting_room_t(kavorrpc::waiting_connections_t::bounds_t bounds = {})
        : waiting(bounds), listener_("127.0.0.1") {}

    // A peer from `source` that sends `bytes` (none when empty); its connection waits, as one that
    // has sent when `sent`.
    int add(const char* source, const std::string& bytes = std::string(), bool sent = false) {
        api::CSocketIP socket = connect(source, bytes);
        waiting.add(socket, source, sent);
        return peers_.back();
    }
    // A peer from `source` whose connection arrives as one that has `sent` or not; what became of
    // it, and the peer of the one closed to make room in `closed`.
    kavorrpc::waiting_connections_t::arrival_t arrive(
        const std::string& source, bool sent, std::string* closed,
        const kavorrpc::waiting_connections_t::stalls_t& stalls =
            kavorrpc::waiting_connections_t::stalls_t()) {
        api::CSocketIP socket = connect(source.c_str(), sent ? "x" : "");
        return waiting.arrive(socket, source, sent, closed, stalls);
    }
    // The peer of the last connection.
    int last_peer() const { return peers_.back(); }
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
    api::CSocketIP connect(const char* source, const std::string& bytes) {
        const int peer =
            test_support::try_connect_loopback_from(source, static_cast<uint16_t>(listener_.port()));
        if (peer < 0) {
            test_support::throw_errno("connect");
        }
        peers_.push_back(peer);
        if (!bytes.empty() && ::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
            test_support::throw_errno("send");
        }
        return api::CSocketIP(listener_.accept(), true, std::string("remote: ") + source);
    }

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

// The kinds that wait, oldest first: i idle, s sent, t on trial (idle), u on trial (sent).
std::string waiting_kinds(kavorrpc::waiting_connections_t& waiting) {
    std::string kinds;
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        kinds += it->on_trial ? (it->sent ? 'u' : 't') : (it->sent ? 's' : 'i');
    }
    return kinds;
}

TEST(WaitingConnections, AtItsBoundsANewOneTakesTheOldestPlaceThatHadItsMomentElseWaitsOnTrialElseIsClosed) {
    using arrival_t = kavorrpc::waiting_connections_t::arrival_t;
    struct case_t {
        const char* name;
        const char* before;  // arrivals, oldest first: i idle, s sent (a third idle one waits on trial)
        char arriving;       // i or s
        int fair_ms;
        arrival_t arrival;
        const char* left;  // as waiting_kinds
        int closed;        // the index in `before` of the one closed to make room; -1 none
    };
    // At most 3 in all, 2 of them idle, 1 more on trial.
    const case_t cases[] = {
        {"room for an idle one", "i", 'i', 600000, arrival_t::kWaits, "ii", -1},
        {"room for one that has sent beside idle ones at their bound", "ii", 's', 600000, arrival_t::kWaits,
         "iis", -1},
        {"the oldest idle one that has had its moment makes room", "ii", 'i', 0, arrival_t::kMadeRoom, "ii",
         0},
        {"an idle one that has had its moment goes before one that has sent", "sii", 's', 0,
         arrival_t::kMadeRoom, "sis", 1},
        {"none has had its moment: the idle one waits on trial", "ii", 'i', 600000, arrival_t::kOnTrial,
         "iit", -1},
        {"as many on trial as may be: the oldest on trial is closed for the new idle one", "iii", 'i', 600000,
         arrival_t::kOnTrialInPlace, "iit", 2},
        {"none idle has had its moment: one that has sent goes for the oldest that has sent", "iss", 's',
         600000, arrival_t::kMadeRoom, "iss", 1},
        {"one that has sent is never on trial: it waits within the bound", "iii", 's', 600000,
         arrival_t::kWaits, "iits", -1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        waiting_room_t room(kavorrpc::waiting_connections_t::bounds_t{3, 2, 1, c.fair_ms, 600000});
        std::vector<std::string> peers;
        int index = 0;
        for (const char* kind = c.before; *kind != 0; ++kind) {
            peers.push_back("remote: 127.0.0." + std::to_string(10 + index));
            room.arrive("127.0.0." + std::to_string(10 + index), *kind == 's', nullptr);
            ++index;
        }
        std::string closed;
        EXPECT_EQ(room.arrive("127.0.0.99", c.arriving == 's', &closed), c.arrival);
        EXPECT_EQ(waiting_kinds(room.waiting), c.left);
        EXPECT_EQ(closed, c.closed < 0 ? std::string() : peers[static_cast<size_t>(c.closed)]);
        EXPECT_LE(room.waiting.size() - room.waiting.on_trial(), 3u);
        EXPECT_LE(room.waiting.on_trial(), 1u);
    }
}

TEST(WaitingConnections, OneOnTrialWaitsWithinTheBoundOnceItHasSentAndIsClosedIfItHasNotByTheEndOfItsTrial) {
    struct case_t {
        const char* name;
        bool sends;
        int trial_ms;
        const char* left;  // as waiting_kinds
        size_t closed_on_trial;
        bool another;  // a new idle one arrives before the settling
    };
    const case_t cases[] = {
        {"it sent during its trial", true, 600000, "iis", 0, false},
        {"it sent: a new idle one finds no place on trial and is closed at once", true, 600000, "iis", 0,
         true},
        {"its trial is not over", false, 600000, "iit", 0, false},
        {"its trial is over and it sent nothing", false, 0, "ii", 1, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        waiting_room_t room(kavorrpc::waiting_connections_t::bounds_t{3, 2, 1, 600000, c.trial_ms});
        room.arrive("127.0.0.10", false, nullptr);
        room.arrive("127.0.0.11", false, nullptr);
        ASSERT_EQ(room.arrive("127.0.0.12", false, nullptr),
                  kavorrpc::waiting_connections_t::arrival_t::kOnTrial);
        if (c.sends) {
            ASSERT_EQ(::send(room.last_peer(), "x", 1, MSG_NOSIGNAL), 1);
            ASSERT_TRUE(room.poll_until([&] { return room.waiting.sent() == 1; }));
        }
        if (c.another) {
            EXPECT_EQ(room.arrive("127.0.0.13", false, nullptr),
                      kavorrpc::waiting_connections_t::arrival_t::kClosed);
        }
        const kavorrpc::waiting_connections_t::settled_t settled = room.waiting.settle();
        EXPECT_EQ(settled.closed_on_trial, c.closed_on_trial);
        EXPECT_EQ(settled.made_room, 0u);
        EXPECT_EQ(waiting_kinds(room.waiting), c.left);
    }
}

// On trial, a client's connection from an address whose connections go on is weighed against a
// flood's from addresses whose connections stall (127.0.0.3x): a new idle one takes the place of
// the flood's on trial, older or not, and the client's trial lasts its fair moment where the
// flood's ends. With no address named, every one counts as stalling: the oldest goes, and every
// trial is the short one. Before, a client whose first bytes came late under a flood from 249
// addresses was closed with the flood's.
TEST(WaitingConnections, ATrialWeighsWhatTheConnectionsOfEachAddressDid) {
    using waiting_t = kavorrpc::waiting_connections_t;
    const waiting_t::stalls_t flood = [](const std::string& source) {
        return source.rfind("127.0.0.3", 0) == 0;
    };
    struct case_t {
        const char* name;
        waiting_t::stalls_t stalls;
        int fair_ms;
        const char* closed_for_new;  // the peer closed for a new idle one from the flood
        const char* left;            // as waiting_kinds, after the settling
        size_t closed_on_trial;
    };
    const case_t cases[] = {
        {"the flood's goes first, the client's waits its fair moment", flood, 600000, "remote: 127.0.0.30",
         "iit", 1},
        {"no address named: the oldest goes, and every trial is short", waiting_t::stalls_t(), 600000,
         "remote: 127.0.0.20", "ii", 2},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // At most 3 in all, 2 of them idle, 2 more on trial; the short trial is over at once.
        waiting_room_t room(waiting_t::bounds_t{3, 2, 2, c.fair_ms, 0});
        room.arrive("127.0.0.10", false, nullptr, c.stalls);
        room.arrive("127.0.0.11", false, nullptr, c.stalls);
        ASSERT_EQ(room.arrive("127.0.0.20", false, nullptr, c.stalls), waiting_t::arrival_t::kOnTrial);
        ASSERT_EQ(room.arrive("127.0.0.30", false, nullptr, c.stalls), waiting_t::arrival_t::kOnTrial);
        std::string closed;
        EXPECT_EQ(room.arrive("127.0.0.31", false, &closed, c.stalls), waiting_t::arrival_t::kOnTrialInPlace);
        EXPECT_EQ(closed, c.closed_for_new);
        const waiting_t::settled_t settled = room.waiting.settle(c.stalls);
        EXPECT_EQ(settled.closed_on_trial, c.closed_on_trial);
        EXPECT_EQ(waiting_kinds(room.waiting), c.left);
    }
}

// A new connection from an address whose connections stall (127.0.0.3x) makes room only at a
// stalling address's cost: it closes the oldest of those that has sent, or on trial, before a
// client's, and is closed itself where only a client's could go; a client's new one closes a
// stalling address's on trial even once that has sent. With no address named, every one counts
// as stalling and the oldest goes. Before, under a header flood from 249 addresses, a client's
// connection that had just sent its first bytes was the oldest that had sent (it was accepted
// first) and was closed for the flood's next connection, and one on trial was closed for the next
// client's while the flood's on trial had sent.
TEST(WaitingConnections, ANewConnectionFromAStallingAddressMakesRoomOnlyAtAStallingAddresssCost) {
    using waiting_t = kavorrpc::waiting_connections_t;
    using arrival_t = waiting_t::arrival_t;
    const waiting_t::stalls_t flood = [](const std::string& source) {
        return source.rfind("127.0.0.3", 0) == 0;
    };
    struct case_t {
        const char* name;
        waiting_t::stalls_t stalls;
        // Arrivals, oldest first: source and i idle, s sent, u idle and sending once on trial.
        std::vector<std::pair<const char*, char>> before;
        const char* by;  // the new one
        bool sent;
        arrival_t arrival;
        const char* closed;  // the peer closed for it; "" none
        const char* left;    // as waiting_kinds
    };
    const std::vector<std::pair<const char*, char>> a_clients_on_trial = {
        {"127.0.0.10", 'i'}, {"127.0.0.11", 'i'}, {"127.0.0.20", 'i'}};
    // At most 2 in all, both may be idle, one more on trial; no idle one has had its moment.
    const case_t cases[] = {
        {"sent: the flood's, newer than the client's",
         flood,
         {{"127.0.0.20", 's'}, {"127.0.0.30", 's'}},
         "127.0.0.39",
         true,
         arrival_t::kMadeRoom,
         "remote: 127.0.0.30",
         "ss"},
        {"sent: only clients' there, it is closed",
         flood,
         {{"127.0.0.20", 's'}, {"127.0.0.21", 's'}},
         "127.0.0.39",
         true,
         arrival_t::kClosed,
         "",
         "ss"},
        {"sent, no address named: the oldest",
         waiting_t::stalls_t(),
         {{"127.0.0.20", 's'}, {"127.0.0.30", 's'}},
         "127.0.0.39",
         true,
         arrival_t::kMadeRoom,
         "remote: 127.0.0.20",
         "ss"},
        {"idle: only a client's on trial, it is closed", flood, a_clients_on_trial, "127.0.0.39", false,
         arrival_t::kClosed, "", "iit"},
        {"idle, no address named: the oldest on trial", waiting_t::stalls_t(), a_clients_on_trial,
         "127.0.0.39", false, arrival_t::kOnTrialInPlace, "remote: 127.0.0.20", "iit"},
        {"a client's: the flood's on trial that has sent",
         flood,
         {{"127.0.0.10", 'i'}, {"127.0.0.11", 'i'}, {"127.0.0.30", 'u'}},
         "127.0.0.21",
         false,
         arrival_t::kOnTrialInPlace,
         "remote: 127.0.0.30",
         "iit"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        waiting_room_t room(waiting_t::bounds_t{2, 2, 1, 600000, 600000});
        for (const auto& [source, kind] : c.before) {
            room.arrive(source, kind == 's', nullptr, c.stalls);
            if (kind == 'u') {
                ASSERT_EQ(::send(room.last_peer(), "x", 1, MSG_NOSIGNAL), 1);
                ASSERT_TRUE(room.poll_until([&] { return room.waiting.sent() == 1; }));
            }
        }
        std::string closed;
        EXPECT_EQ(room.arrive(c.by, c.sent, &closed, c.stalls), c.arrival);
        EXPECT_EQ(closed, c.closed);
        EXPECT_EQ(waiting_kinds(room.waiting), c.left);
    }
}

// What the kRPC server lets wait: tied to the bound on the unstarted connections, none without it.
TEST(WaitingConnections, TheServersBoundsAreTwiceTheBoundInAllAsManyIdleAndAQuarterMoreOnTrial) {
    struct case_t {
        int32_t max_pending;
        size_t all, idle, on_trial, most;
    };
    const case_t cases[] = {{256, 512, 256, 64, 576}, {2, 4, 2, 1, 5}, {0, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.max_pending);
        kavorrpc::session_start_limits_t limits;
        limits.max_pending = c.max_pending;
        const kavorrpc::waiting_connections_t::bounds_t bounds = kavorrpc::waiting_bounds(limits);
        EXPECT_EQ(bounds.all, c.all);
        EXPECT_EQ(bounds.idle, c.idle);
        EXPECT_EQ(bounds.on_trial, c.on_trial);
        EXPECT_EQ(kavorrpc::most_waiting(limits), c.most);
        EXPECT_EQ(bounds.fair_ms, c.all == 0 ? 0 : kavorrpc::kFairMomentMs);
    }
}

}  // namespace
