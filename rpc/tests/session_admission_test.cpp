// Who makes room when a connection arrives while many have not started their session: a table
// of the unstarted connections (oldest first) and the verdict on the new one.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rpc/session_admission.h"

namespace {

using kavorrpc::admission_t;
using kavorrpc::pending_start_t;

// "s" same source and idle, "S" same source and further on, "o" / "O" another source, idle or not.
std::vector<pending_start_t> pending_of(const std::string& code) {
    std::vector<pending_start_t> pending;
    for (const char c : code) {
        pending.push_back(pending_start_t{c == 's' || c == 'S', c == 's' || c == 'o'});
    }
    return pending;
}

TEST(SessionAdmission, AFullSourceDisplacesItsOwnOldestIdleAndTheBoundTheOldestIdleOfAll) {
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
        {"sooO", 8, 2, admission_t::kAccept, 0, 0},
        // The source holds its share: its own oldest idle connection goes, not an older one of others.
        {"oSso", 8, 2, admission_t::kDisplace, 2, 2},
        {"oSSs", 8, 3, admission_t::kDisplace, 3, 3},
        // Its share is full of connections further on in their set-up: below the bound the new
        // one is taken on, at the bound it goes.
        {"oSS", 8, 2, admission_t::kAccept, 0, 0},
        {"oSSO", 4, 2, admission_t::kRefuse, 0, 4},
        // The bound: the oldest idle connection of all, whatever its source.
        {"OOoso", 5, 3, admission_t::kDisplace, 2, 5},
        {"OSOs", 4, 4, admission_t::kDisplace, 3, 4},
        // Nobody idle at the bound: the oldest of all.
        {"OSOO", 4, 4, admission_t::kDisplace, 0, 4},
        // A share of 0 or less, or above the bound, is the bound.
        {"ssso", 4, 0, admission_t::kDisplace, 0, 4},
        {"sss", 3, 9, admission_t::kDisplace, 0, 3},
        {"ss", 4, -1, admission_t::kAccept, 0, 0},
        // No bound: no share either.
        {"ssssssss", 0, 2, admission_t::kAccept, 0, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.pending) + " bound " + std::to_string(c.max_pending) + " share " +
                     std::to_string(c.per_source));
        kavorrpc::session_start_limits_t limits;
        limits.max_pending = c.max_pending;
        limits.max_pending_per_source = c.per_source;
        const admission_t admission = kavorrpc::admit_connection(pending_of(c.pending), limits);
        EXPECT_EQ(admission.verdict, c.verdict);
        EXPECT_EQ(admission.holding, c.holding);
        if (c.verdict == admission_t::kDisplace) {
            EXPECT_EQ(admission.victim, c.victim);
        }
    }
}

TEST(SessionAdmission, TheDefaultsAreTheBoundOf256AndAnEighthOfItPerAddress) {
    const kavorrpc::session_start_limits_t limits;
    EXPECT_EQ(limits.max_pending, 256);
    EXPECT_EQ(limits.max_pending_per_source, 32);
}

}  // namespace
