// Who makes room when a connection arrives while many have not started their session: a table
// of the unstarted connections (oldest first) and the verdict on the new one.
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rpc/session_admission.h"

namespace {

using kavorrpc::admission_t;
using kavorrpc::pending_start_t;

// One letter per unstarted connection, oldest first: "i" idle, "w" on its way; upper case from
// the new connection's address, lower case from another.
std::vector<pending_start_t> pending_of(const std::string& code) {
    std::vector<pending_start_t> pending;
    for (const char c : code) {
        const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        pending.push_back(pending_start_t{std::isupper(static_cast<unsigned char>(c)) != 0, kind == 'i'});
    }
    return pending;
}

TEST(SessionAdmission, AFullAddressDisplacesItsOwnOldestIdleAndTheBoundTheOldestIdleOfAll) {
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
        {"Iiiw", 8, 2, admission_t::kAccept, 0, 0},
        // The address holds its share of idle connections: its own oldest idle one goes, not an
        // older one of others.
        {"iWIiI", 8, 2, admission_t::kDisplace, 2, 2},
        {"iWWII", 8, 2, admission_t::kDisplace, 3, 2},
        // Its share of connections, not all idle: taken on below the bound, closed at once at the
        // bound.
        {"iWIW", 8, 2, admission_t::kAccept, 0, 0},
        {"iWWw", 4, 2, admission_t::kRefuse, 0, 4},
        // The bound: the oldest idle connection of all, whatever its address; else the oldest.
        {"wwwIi", 5, 3, admission_t::kDisplace, 3, 5},
        {"wWiI", 4, 4, admission_t::kDisplace, 2, 4},
        {"wWww", 4, 4, admission_t::kDisplace, 0, 4},
        // A share of 0 or less, or above the bound, is the bound.
        {"IIIi", 4, 0, admission_t::kDisplace, 0, 4},
        {"WIW", 3, 9, admission_t::kRefuse, 0, 3},
        {"wIw", 3, 9, admission_t::kDisplace, 1, 3},
        {"II", 4, -1, admission_t::kAccept, 0, 0},
        // No bound: no share either.
        {"IIIIIIII", 0, 2, admission_t::kAccept, 0, 0},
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
