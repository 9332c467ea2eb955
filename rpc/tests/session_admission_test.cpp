// Who makes room when a connection arrives while many have not started their session, and which
// lingering connections go beyond an address's share: a table of the unstarted connections
// (oldest first) and the verdict.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rpc/session_admission.h"

namespace {

using kavorrpc::admission_t;
using kavorrpc::pending_start_t;

// One word per unstarted connection, oldest first: its kind, "i" idle and lingering, "n" idle and
// new (taken on less than kLingeringAfterMs ago), "w" on its way (it has sent, and made progress
// less than kLingeringAfterMs ago), "s" stalled (it has sent, and then nothing for
// kLingeringAfterMs or more); then its address's number, 0 being the new connection's; then, after
// a colon, how long it has been quiet in ms (without: kLingeringAfterMs for "i" and "s", 0 for the
// others). Taken on in that order, no "n" comes before an "i".
std::vector<pending_start_t> pending_of(const std::string& code) {
    std::vector<pending_start_t> pending;
    std::istringstream words(code);
    std::string word;
    while (words >> word) {
        const char kind = word[0];
        const size_t colon = word.find(':');
        const bool lingering = kind == 'i' || kind == 's';
        pending.push_back(pending_start_t{static_cast<size_t>(std::stoul(word.substr(1, colon - 1))),
                                          kind == 'i' || kind == 'n', lingering,
                                          colon != std::string::npos ? std::stoll(word.substr(colon + 1))
                                          : lingering                ? kavorrpc::kLingeringAfterMs
                                                                     : 0});
    }
    return pending;
}

kavorrpc::session_start_limits_t limits_of(int32_t max_pending, int32_t per_source) {
    kavorrpc::session_start_limits_t limits;
    limits.max_pending = max_pending;
    limits.max_pending_per_source = per_source;
    return limits;
}

TEST(SessionAdmission, TheAddressAtItsShareOfLingeringOnesOrTheHeaviestIdleHolderAtTheBoundMakesRoom) {
    struct case_t {
        const char* pending;
        int32_t max_pending;
        int32_t per_source;
        admission_t::verdict_t verdict;
        size_t victim;
        size_t holding;
        bool sent = false;                            // the new connection has sent bytes already
        int64_t waited_ms = kavorrpc::kFairMomentMs;  // since the new connection was accepted
    };
    const case_t cases[] = {
        {"", 4, 2, admission_t::kAccept, 0, 0},
        {"i0 i1 i1 w1", 8, 2, admission_t::kAccept, 0, 0},
        // The address holds its share of lingering connections: its own oldest lingering one
        // goes, below the bound too, not an older one of others nor a new one of its own.
        {"i1 w0 i0 i1 i0", 8, 2, admission_t::kDisplace, 2, 2},
        {"i1 i0 i0 n0", 8, 2, admission_t::kDisplace, 1, 2},
        {"i1 i1 i0 i0", 4, 2, admission_t::kDisplace, 2, 2},
        // Below the bound everything else is taken on: a burst from one address that has not
        // sent yet, or is on its way.
        {"n0 n0 n0 n0 n0", 8, 2, admission_t::kAccept, 0, 0},
        {"i1 w0 i0 w0", 8, 2, admission_t::kAccept, 0, 0},
        // At the bound: the oldest idle connection that has had its fair moment, of the address
        // holding the most of them, whoever the new one's address is.
        {"n0:300 n0:300 n0:300 n0:300", 4, 2, admission_t::kDisplace, 0, 4},
        {"w0 n1:300 n1:300 n0:300", 4, 2, admission_t::kDisplace, 1, 4},
        {"i1 w0 n0:300 n0:300", 4, 2, admission_t::kDisplace, 2, 4},
        {"w1 w0 i2 n2:300 n0:300", 5, 3, admission_t::kDisplace, 2, 5},
        // As many each: the one whose oldest idle connection is older.
        {"w1 n0:300 n1:300 w0", 4, 4, admission_t::kDisplace, 1, 4},
        {"i1 i0 n0:300 n1:300", 4, 4, admission_t::kDisplace, 0, 4},
        // An idle one taken on a moment ago is not one: its bytes may be on their way, and the new
        // one waits. Before, a client accepted a moment before its bytes came was displaced by the
        // next one that had sent nothing either.
        {"n0:10 n1:20 n1:5 n0:1", 4, 4, admission_t::kWait, 0, 4},
        {"i1 n0:10 n0:20", 3, 3, admission_t::kDisplace, 0, 3},
        // No idle connection at the bound: closed from an address at its share once it has had its
        // fair moment to send, else the quietest of all that has had its own goes, else it waits.
        {"w1 w0 w0 w1", 4, 2, admission_t::kRefuse, 0, 4},
        // Accepted a moment ago, before its bytes came: it waits for them, whatever its address
        // holds. Before, it was closed at once, a trusted client of the flood's own address too.
        {"w1 w0 w0 w1", 4, 2, admission_t::kWait, 0, 4, false, 0},
        {"w0 w0 w0", 3, 9, admission_t::kWait, 0, 3, false, kavorrpc::kFairMomentMs - 1},
        {"w1:300 w0:300 w1:300 w1:300", 4, 2, admission_t::kDisplace, 0, 4, false, 0},
        {"w1:300 w0:400 w1:300 w1:300", 4, 2, admission_t::kDisplace, 1, 4},
        {"w1:30 w0:40 w1:30 w1:30", 4, 2, admission_t::kWait, 0, 4},
        // A share of 0 or less, or above the bound, is the bound.
        {"i0 i0 i0 i1", 4, 0, admission_t::kDisplace, 0, 4},
        {"w0 i0 w0", 3, 9, admission_t::kDisplace, 1, 3},
        {"w0 w0 w0", 3, 9, admission_t::kRefuse, 0, 3},
        {"i0 i0", 4, -1, admission_t::kAccept, 0, 0},
        // No bound: no share either.
        {"i0 i0 i0 i0 i0 i0 i0 i0", 0, 2, admission_t::kAccept, 0, 0},
        // A connection that sent a little and stalled lingers: it counts against its address's
        // share, and at the bound another address's new connection displaces the stalling
        // address's quietest one, whether the new one has sent or not.
        {"s0:1500 w0:10 s0:1200", 8, 2, admission_t::kDisplace, 0, 2},
        {"s1:1500 s1:1400 w0:10 s1:1200", 4, 4, admission_t::kDisplace, 0, 4},
        {"s1:1500 s1:1400 w0:10 s1:1200", 4, 4, admission_t::kDisplace, 0, 4, true},
        // The quietest goes, not the oldest.
        {"s1:1100 s1:3000 w0:5", 3, 3, admission_t::kDisplace, 1, 3, true},
        {"s0:1200 w1 s0:1300", 8, 2, admission_t::kDisplace, 2, 2},
        // A new connection that has sent takes the place of one quiet for a fair moment, idle or
        // not, never of an idle one quiet for less (a flood that sends its header at once, beside a
        // client accepted a millisecond ago): the heaviest holder of those gives its quietest. One
        // that has sent nothing does not take that idle one either: from an address at its share
        // it is closed once it has had its own moment.
        {"w0:300 w0:200 w0:100 n1:1", 4, 2, admission_t::kDisplace, 0, 4, true},
        {"w1:300 w1:200 w1:100 n1:1", 4, 2, admission_t::kDisplace, 0, 4, true},
        {"w1:100 w0:300 w0:200 n1:1", 4, 2, admission_t::kDisplace, 1, 4, true},
        {"w1:300 n1:10", 2, 2, admission_t::kDisplace, 0, 2, true},
        {"n1:400 w1:300 n2:100", 3, 3, admission_t::kDisplace, 0, 3, true},
        {"i1:1500 w1:10 n1:2", 3, 3, admission_t::kDisplace, 0, 3, true},
        {"w0:300 w0:200 w0:100 n1:1", 4, 2, admission_t::kRefuse, 0, 4},
        // ... and is never closed at once: with no such one it waits, at its address's share too.
        {"w0:30 w0:50 w0:10", 3, 9, admission_t::kWait, 0, 3, true},
        {"n1:5 n1:3 n2:1", 3, 3, admission_t::kWait, 0, 3, true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.pending) + " bound " + std::to_string(c.max_pending) + " share " +
                     std::to_string(c.per_source));
        SCOPED_TRACE(c.sent ? "the new one has sent" : "the new one has sent nothing");
        const admission_t admission = kavorrpc::admit_connection(
            pending_of(c.pending), 0, limits_of(c.max_pending, c.per_source), c.sent, c.waited_ms);
        EXPECT_EQ(admission.verdict, c.verdict);
        EXPECT_EQ(admission.holding, c.holding);
        if (c.verdict == admission_t::kDisplace) {
            EXPECT_EQ(admission.victim, c.victim);
        }
    }
}

TEST(SessionAdmission, EachAddressKeepsItsShareOfLingeringConnectionsTheNewestOnes) {
    struct case_t {
        const char* pending;
        int32_t max_pending;
        int32_t per_source;
        std::vector<size_t> closed;
        size_t holding;  // of each closed one's address
    };
    const case_t cases[] = {
        {"i0 i0 w0 n0 n0", 8, 2, {}, 0},
        {"i0 i0 i0 w0 i0 n0", 8, 2, {0, 1}, 4},
        {"i1 i0 i1 i1 i0 n1", 8, 2, {0}, 3},
        // Stalled ones linger too, and the quietest go first.
        {"s0:1200 s0:1800 s0:1100 w0", 8, 2, {1}, 3},
        {"i1:1100 s1:1500 i1:1300 n1", 8, 1, {1, 2}, 3},
        // A share of 0 or less is the bound; no bound closes nothing.
        {"i0 i0 i0 i0", 3, 0, {0}, 4},
        {"i0 i0 i0 i0", 0, 1, {}, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.pending) + " bound " + std::to_string(c.max_pending) + " share " +
                     std::to_string(c.per_source));
        const std::vector<admission_t> beyond =
            kavorrpc::lingering_beyond_share(pending_of(c.pending), limits_of(c.max_pending, c.per_source));
        std::vector<size_t> closed;
        for (const admission_t& close : beyond) {
            EXPECT_EQ(close.verdict, admission_t::kDisplace);
            EXPECT_EQ(close.holding, c.holding);
            closed.push_back(close.victim);
        }
        EXPECT_EQ(closed, c.closed);
    }
}

TEST(SessionAdmission, TheDefaultsAreTheBoundOf256AndAnEighthOfItPerAddress) {
    const kavorrpc::session_start_limits_t limits;
    EXPECT_EQ(limits.max_pending, 256);
    EXPECT_EQ(limits.max_pending_per_source, 32);
    EXPECT_EQ(kavorrpc::address_share(limits), 32u);
}

}  // namespace
