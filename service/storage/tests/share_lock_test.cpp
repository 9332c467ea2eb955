// The per-share lock: a second holder of a name waits for the first, a clone counts as its share,
// a thread takes again what it holds, and guards naming the same names in any order never wait on
// each other; a mount point claim waits for a claim of the same folder, one inside it or above
// it. Real threads; the wait hook tells when one waits.
#include "service/storage/share_lock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using storage::share_names_guard_t;

// Counts the waits the hook reports, for the names a test uses.
class share_waits_t {
public:
    share_waits_t() {
        storage::set_share_wait_hook([this](const std::string& name) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                waited_.push_back(name);
            }
            changed_.notify_all();
        });
    }
    ~share_waits_t() { storage::set_share_wait_hook({}); }

    // Blocks until a thread has reported a wait for `name`.
    void wait_for(const std::string& name) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
            for (const std::string& waited : waited_) {
                if (waited == name) {
                    return true;
                }
            }
            return false;
        });
    }
    std::vector<std::string> waited() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waited_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> waited_;
};

TEST(ShareNames, ACloneIsHeldUnderItsShareAndOtherNamesAsTheyAre) {
    struct Case {
        const char* dataset;
        const char* name;
    };
    const Case cases[] = {
        {"tank/s1", "tank/s1"},
        {"tank/s1:_:b1", "tank/s1"},
        {"tank/s1:_:b1:_:b2", "tank/s1"},
        {"tank/s1_loop_01012027_080000", "tank/s1_loop_01012027_080000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataset);
        EXPECT_EQ(storage::share_name_of(c.dataset), c.name);
    }
}

TEST(ShareNames, ASecondHolderWaitsUntilTheFirstLetsGoAndThenSeesItsWork) {
    share_waits_t waits;
    std::vector<std::string> order;
    std::thread second;
    {
        const share_names_guard_t first({"tank/s1"});
        second = std::thread([&] {
            // The clone's name is its share's: it waits too.
            const share_names_guard_t names({"tank/s1:_:b1"});
            order.push_back("second");
        });
        waits.wait_for("tank/s1");
        order.push_back("first");
    }
    second.join();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

TEST(ShareNames, OtherNamesAndNamesTheThreadHoldsAreTakenWithoutWaiting) {
    share_waits_t waits;
    std::atomic<bool> taken{false};
    std::thread late;
    {
        const share_names_guard_t held({"tank/a"});
        {
            // An operation that calls another on the same share.
            const share_names_guard_t again({"tank/a", "tank/a:_:b1", ""});
        }
        std::thread other([] { const share_names_guard_t names({"tank/b"}); });
        other.join();
        // Still held after the inner guard went: another thread waits for it.
        late = std::thread([&] {
            const share_names_guard_t names({"tank/a"});
            taken = true;
        });
        waits.wait_for("tank/a");
        EXPECT_FALSE(taken);
    }
    late.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(waits.waited().front(), "tank/a");
    for (const std::string& name : waits.waited()) {
        EXPECT_EQ(name, "tank/a");
    }
}

TEST(ShareNames, GuardsNamingTheSameNamesInOppositeOrdersNeverWaitOnEachOther) {
    // Each guard takes its names at once, so neither holds one while it waits for the other.
    const int kRounds = 2000;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    auto run = [&](std::vector<std::string> names) {
        for (int i = 0; i < kRounds; ++i) {
            const share_names_guard_t guard(names);
            if (++inside > 1) {
                overlapped = true;
            }
            --inside;
        }
    };
    std::thread forward(run, std::vector<std::string>{"tank/x", "tank/y"});
    std::thread backward(run, std::vector<std::string>{"tank/y:_:s", "tank/x"});
    forward.join();
    backward.join();
    EXPECT_FALSE(overlapped);
}

TEST(MountPointClaims, FoldersOverlapWhenOneIsTheOtherOrLiesInsideIt) {
    struct Case {
        const char* first;
        const char* second;
        bool overlap;
    };
    const Case cases[] = {
        {"/T/n", "/T/n", true},   {"/T/n", "/T/n/b", true}, {"/T/n/b", "/T/n", true},
        {"/T/n", "/T/nb", false}, {"/T/nb", "/T/n", false}, {"/T/a", "/T/b", false},
        {"/", "/T/n", true},      {"/T/n", "/", true},      {"/T/n b", "/T/n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " and " + c.second);
        EXPECT_EQ(storage::folders_overlap(c.first, c.second), c.overlap);
    }
}

TEST(MountPointClaims, AClaimWaitsForOneOfTheSameFolderOrAroundItAndNotForOthers) {
    for (const char* asked : {"/T/n", "/T/n/b", "/T"}) {
        SCOPED_TRACE(asked);
        share_waits_t waits;
        std::atomic<bool> taken{false};
        std::thread second;
        {
            const storage::mount_point_claim_t first("/T/n");
            {
                // Its own thread claims again; another folder is free for any thread.
                const storage::mount_point_claim_t again("/T/n/b");
                std::thread other([] { const storage::mount_point_claim_t claim("/T/nb"); });
                other.join();
            }
            second = std::thread([&] {
                const storage::mount_point_claim_t claim(asked);
                taken = true;
            });
            waits.wait_for("/T/n");
            EXPECT_FALSE(taken);
        }
        second.join();
        EXPECT_TRUE(taken);
    }
}
}  // namespace
