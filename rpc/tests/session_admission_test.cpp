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
// new (taken on less than kLingeringAfterMs ago), "w" on its way; then its address's number, 0
// being the new connection's. Taken on in that order, no "n" comes before an "i".
std::vector<pending_start_t> pending_of(const std::string& code) {
    std::vector<pending_start_t> pending;
    std::istringstream words(code);
    std::string word;
    while (words >> word) {
        const char kind = word[0];
        pending.push_back(
            pending_start_t{static_cast<size_t>(std::stoul(word.substr(1))), kind != 'w', kind == 'i'});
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
        // At the bound: the oldest idle connection of the address holding the most idle ones,
        // whoever the new one's address is.
        {"n0 n0 n0 n0", 4, 2, admission_t::kDisplace, 0, 4},
        {"w0 n1 n1 n0", 4, 2, admission_t::kDisplace, 1, 4},
        {"i1 w0 n0 n0", 4, 2, admission_t::kDisplace, 2, 4},
        {"w1 w0 i2 n2 n0", 5, 3, admission_t::kDisplace, 2, 5},
        // As many each: the one whose oldest idle connection is older.
        {"w1 n0 n1 w0", 4, 4, admission_t::kDisplace, 1, 4},
        {"i1 i0 n0 n1", 4, 4, admission_t::kDisplace, 0, 4},
        // No idle connection at the bound: closed at once from an address at its share, else the
        // oldest of all goes.
        {"w1 w0 w0 w1", 4, 2, admission_t::kRefuse, 0, 4},
        {"w1 w0 w1 w1", 4, 2, admission_t::kDisplace, 0, 4},
        // A share of 0 or less, or above the bound, is the bound.
        {"i0 i0 i0 i1", 4, 0, admission_t::kDisplace, 0, 4},
        {"w0 i0 w0", 3, 9, admission_t::kDisplace, 1, 3},
        {"w0 w0 w0", 3, 9, admission_t::kRefuse, 0, 3},
        {"i0 i0", 4, -1, admission_t::kAccept, 0, 0},
        // No bound: no share either.
        {"i0 i0 i0 i0 i0 i0 i0 i0", 0, 2, admission_t::kAccept, 0, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.pending) + " bound " + std::to_string(c.max_pending) + " share " +
                     std::to_string(c.per_source));
        const admission_t admission =
            kavorrpc::admit_connection(pending_of(c.pending), 0, limits_of(c.max_pending, c.per_source));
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
