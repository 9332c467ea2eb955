// Shares that would claim what another share holds or held: the datasets a restored share was on,
// one folder asked for by two shares at once, a folder inside another share's, another share's
// dataset or clone, and the client hosts of a share made again. The real agents in the sandbox, a
// zfs-fuse pool made there.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/zfs/tool_runner.h"
#include "service/database/datasets_table.h"
#include "service/database/shares_table.h"
#include "service/database/snapshots_table.h"
#include "service/storage/storage_manager.h"
#include "service/storage/tests/storage_rule_test_support.h"
#include "tests/support/file_text.h"
#include "tests/support/what_of.h"

namespace {

using test_support::exported_at_all;
using test_support::exported_to;
using test_support::exports;
using test_support::kDay;
using test_support::mount_table_has;
using test_support::mounted_at;
using test_support::names_t;
using test_support::read_file;
using test_support::rule_breaches;
using test_support::what_of;
using test_support::zfs_exists;

class ShareClaimsSandboxTest : public test_support::StorageRuleSandboxTest {
protected:
    SShareInfo create(const std::string& share, const std::vector<std::string>& hosts,
                      const std::string& mountPoint) {
        return storage::CreateShare(share, share, hosts, boost::none, boost::none, mountPoint, "", true,
                                    true);
    }
    std::string in_pool(const std::string& name) { return pool().name() + "/" + name; }
    // Every file system and snapshot of the pool, as `zfs list -r` names them.
    std::string pool_list() {
        return zfsstandin::run_tool(zfsstandin::kRealZfs,
                                    {"list", "-H", "-o", "name", "-t", "all", "-r", pool().name()})
            .out;
    }
    bool rows_name(const std::string& share) const {
        const std::string clones = share + ":_:";
        for (const SDatasetInfo& row : database::LoadDatasets(database_path())) {
            if (row.dataset == share || row.dataset.compare(0, clones.size(), clones) == 0) {
                return true;
            }
        }
        for (const SSnapshotInfo& row : database::LoadAllSnapshots(database_path())) {
            if (row.dataset == share || row.zfsDataset == share ||
                row.zfsDataset.compare(0, clones.size(), clones) == 0) {
                return true;
            }
        }
        return database::LoadShare(share, database_path()).has_value();
    }
};

// Restored twice, the share is on the second clone, mounted over the first, which is mounted over
// the share's own dataset; each holds backups. With its backups, all of them go.
TEST_F(ShareClaimsSandboxTest, ARestoredShareRemovedWithBackupsLeavesNothingAndItsNameStartsWithNoBackups) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = in_pool("s1");
    const std::string point = mount("s1");
    create(share, {"host1"}, point);
    write(point + "/file", "in b0");
    backup(share, share, "b0", now_ - 3 * kDay);
    write(point + "/file", "in b1");
    backup(share, share, "b1", now_ - 2 * kDay);
    ASSERT_TRUE(storage::RestoreFromSnapshot(share, "b1").isSucceeded);
    backup(share, share + ":_:b1", "b2", now_ - kDay);
    ASSERT_TRUE(storage::RestoreFromSnapshot(share, "b0").isSucceeded);
    backup(share, share + ":_:b0", "b3", now_);
    ASSERT_EQ(read_file(point + "/file"), "in b0");
    ASSERT_EQ(rule_breaches(database_path(), pool().name(), {folder()}, true), "");

    storage::RemoveShare(share, true, false);
    EXPECT_EQ(pool_list(), pool().name() + "\n");
    EXPECT_FALSE(rows_name(share));
    EXPECT_FALSE(exported_at_all(point)) << exports();
    EXPECT_EQ(zfsstandin::top_mount_at(point).source, "");
    EXPECT_EQ(rule_breaches(database_path(), pool().name(), {folder()}, true), "");

    // A new share of the name at the folder: a dataset of its own, no backups, nothing of the old.
    create(share, {"host1"}, point);
    EXPECT_TRUE(storage::GetSnapshots(share, share, 0, false, 0).empty());
    EXPECT_EQ(pool_list(), pool().name() + "\n" + share + "\n");
    struct stat old {};
    EXPECT_NE(::stat((point + "/file").c_str(), &old), 0);
    EXPECT_TRUE(exported_to(point, "host1")) << exports();
    EXPECT_EQ(rule_breaches(database_path(), pool().name(), {folder()}, true), "");
}

// Without its backups a restored share leaves its datasets as they are, as any removal without
// backups.
TEST_F(ShareClaimsSandboxTest, ARestoredShareRemovedWithoutBackupsLeavesItsDatasetsAndTheirBackups) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = in_pool("s1");
    create(share, {"host1"}, mount("s1"));
    backup(share, share, "b1", now_ - kDay);
    ASSERT_TRUE(storage::RestoreFromSnapshot(share, "b1").isSucceeded);
    storage::RemoveShare(share, false, false);
    EXPECT_EQ(pool_list(), pool().name() + "\n" + share + "\n" + share + "@b1\n" + share + ":_:b1\n");
    EXPECT_FALSE(database::LoadShare(share, database_path()));
    EXPECT_TRUE(database::LoadDataset(share, database_path()));
    EXPECT_TRUE(database::LoadDataset(share + ":_:b1", database_path()));
    EXPECT_FALSE(exported_at_all(mount("s1"))) << exports();
}

// Two shares asking for one folder: the second starts at each database step of the first. Whoever
// checks the folder first serves it; the other is refused naming it, and nothing of it is left.
TEST_F(ShareClaimsSandboxTest, TwoSharesAskingForOneFolderAtOnceLeaveItToOneOfThem) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string first = in_pool("first");
    const std::string second = in_pool("second");
    const std::string point = mount("one folder");
    for (int step = 1;; ++step) {
        SCOPED_TRACE("the second at the first one's database step " + std::to_string(step));
        const test_support::interleaved_t outcome = test_support::interleave_at_database_step(
            [&] { create(first, {"host1"}, point); }, [&](int at) { return at == step; },
            [&] { create(second, {"host2"}, point); });
        if (outcome.second.empty()) {
            break;  // past the first one's last step
        }
        const bool first_won = outcome.first == "<nothing thrown>";
        const std::string winner = first_won ? first : second;
        const std::string loser = first_won ? second : first;
        const std::string refusal = first_won ? outcome.second : outcome.first;
        EXPECT_EQ(first_won ? outcome.first : outcome.second, "<nothing thrown>");
        EXPECT_EQ(refusal,
                  "mountPoint [" + point + "] is not valid: it is the mount point of share " + winner);
        EXPECT_EQ(mounted_at(winner), point + "\nyes\n");
        EXPECT_TRUE(mount_table_has(winner, point));
        EXPECT_TRUE(exported_to(point, first_won ? "host1" : "host2")) << exports();
        EXPECT_FALSE(exported_to(point, first_won ? "host2" : "host1")) << exports();
        EXPECT_FALSE(zfs_exists(loser));
        EXPECT_FALSE(database::LoadShare(loser, database_path()));
        EXPECT_EQ(rule_breaches(database_path(), pool().name(), {folder()}, true), "");
        storage::RemoveShare(winner, true, false);
        ASSERT_EQ(rule_breaches(database_path(), pool().name(), {folder()}, true), "");
    }
}

// A folder inside another share's would keep that share's dataset busy: its removal could never
// unmount it. Refused in either order; the share there stays served and goes with its backups.
TEST_F(ShareClaimsSandboxTest,
       AFolderInsideOrAboveAnotherSharesIsRefusedAndThatShareIsRemovedWithItsBackups) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    struct Case {
        const char* first;
        const char* second;
        const char* refusal;
    };
    const Case cases[] = {{"n", "n/b", "is inside the mount point"}, {"n/b", "n", "holds the mount point"}};
    // The second one's dataset is refused before it is made: its folder is never mounted.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        const std::string outer = in_pool("outer");
        const std::string inner = in_pool("inner");
        const std::string served = std::string(c.first) == "n" ? outer : inner;
        const std::string refused = served == outer ? inner : outer;
        create(served, {"host1"}, mount(c.first));
        backup(served, served, "b1", now_);
        EXPECT_EQ(what_of([&] { create(refused, {"host2"}, mount(c.second)); }),
                  "mountPoint [" + mount(c.second) + "] is not valid: it " + c.refusal + " " +
                      mount(c.first) + " of share " + served);
        EXPECT_FALSE(zfs_exists(refused));
        EXPECT_FALSE(database::LoadShare(refused, database_path()));
        EXPECT_TRUE(exported_to(mount(c.first), "host1")) << exports();
        EXPECT_EQ(rule_breaches(database_path(), pool().name(), {folder()}, true), "");
        storage::RemoveShare(served, true, false);
        EXPECT_FALSE(zfs_exists(served));
        EXPECT_FALSE(exported_at_all(mount(c.first))) << exports();
        // Once it is gone, the folder is free for the other.
        create(refused, {"host2"}, mount(c.second));
        EXPECT_EQ(rule_breaches(database_path(), pool().name(), {folder()}, true), "");
        storage::RemoveShare(refused, true, false);
        ASSERT_EQ(rule_breaches(database_path(), pool().name(), {folder()}, true), "");
    }
}

// A restored share's clone, or the dataset it was on before, made into another share would take
// its export and leave two rows on one dataset.
TEST_F(ShareClaimsSandboxTest, AnotherSharesDatasetOrCloneIsRefusedAndThatShareStaysServed) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = in_pool("C");
    const std::string clone = share + ":_:c1";
    create(share, {"host1"}, mount("C"));
    write(mount("C") + "/file", "in c1");
    backup(share, share, "c1", now_ - kDay);
    ASSERT_TRUE(storage::RestoreFromSnapshot(share, "c1").isSucceeded);
    const std::string rows = ShareInfoListToXml(database::LoadShares(database_path()));
    struct Case {
        std::string share;
        std::string zfsDataset;
        std::string refusal;
    };
    const Case cases[] = {
        {clone, clone, "dataset [" + clone + "] is not valid: it is the dataset of share " + share},
        {in_pool("D"), clone, "zfsDataset [" + clone + "] is not valid: it is the dataset of share " + share},
        {in_pool("D"), share,
         "zfsDataset [" + share + "] is not valid: it is a dataset of share " + share +
             " (its dataset before a restore or a clone of it)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share + " on " + c.zfsDataset);
        EXPECT_EQ(what_of([&] {
                      storage::CreateShare(c.share, c.zfsDataset, {"host2"}, boost::none, boost::none,
                                           mount("x"), "", true, true);
                  }),
                  c.refusal);
        EXPECT_EQ(ShareInfoListToXml(database::LoadShares(database_path())), rows);
        EXPECT_EQ(mounted_at(clone), mount("C") + "\nyes\n");
        EXPECT_EQ(read_file(mount("C") + "/file"), "in c1");
        EXPECT_TRUE(exported_to(mount("C"), "host1")) << exports();
        EXPECT_FALSE(exported_at_all(mount("x"))) << exports();
        EXPECT_EQ(rule_breaches(database_path(), pool().name(), {folder()}, true), "");
    }
    // A copy of a backup into the clone would replace the share's data by its receive.
    boost::optional<SSessionInfo> session;
    EXPECT_EQ(what_of([&] {
                  storage::CreateTemporaryShare(clone, share, "c1", {"host2"}, boost::none, false, session);
              }),
              "dataset [" + clone + "] is not valid: it is the dataset of share " + share);
    EXPECT_FALSE(session);
    EXPECT_EQ(read_file(mount("C") + "/file"), "in c1");
    EXPECT_EQ(rule_breaches(database_path(), pool().name(), {folder()}, true), "");
    // Made again by its name with other hosts, the share stays on its clone.
    create(share, {"host3"}, mount("C"));
    EXPECT_EQ(database::LoadShare(share, database_path())->zfsDataset, clone);
    EXPECT_EQ(read_file(mount("C") + "/file"), "in c1");
    EXPECT_TRUE(exported_to(mount("C"), "host3")) << exports();
    EXPECT_EQ(rule_breaches(database_path(), pool().name(), {folder()}, true), "");
}

// Made again with other client hosts, the share's row names the hosts its mount point is exported
// to (the rule compares them), also when the repeat fails at any step and is repeated.
class ShareHostsTableSandboxTest : public ShareClaimsSandboxTest,
                                   public ::testing::WithParamInterface<std::string> {};

TEST_P(ShareHostsTableSandboxTest, EveryFailingStepOfACreateShareWithOtherHostsKeepsTheRule) {
    SKIP_WITHOUT_NFS_AGENT();
    if (!inside()) {
        return;
    }
    const std::string share = in_pool("D");
    create(share, {"192.0.2.1"}, mount("D"));
    test_support::expect_every_failing_step_keeps_the_rule(
        {[&] {
             create(share, {"192.0.2.2"}, mount("D"));
             return database::LoadShare(share, database_path())->host == "192.0.2.2";
         },
         [&] { create(share, {"192.0.2.1"}, mount("D")); }},
        database_path(), pool().name(), {folder()}, folder(), {GetParam()}, 2);
}

INSTANTIATE_TEST_SUITE_P(FailingSteps, ShareHostsTableSandboxTest,
                         ::testing::ValuesIn(test_support::kEveryFailingStep),
                         test_support::failing_step_name);

}  // namespace
