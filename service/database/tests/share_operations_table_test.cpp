#include "service/database/share_operations_table.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/database/database.h"
#include "service/sqlitelib/tests/sqlite_test_support.h"
#include "tests/support/what_of.h"

namespace {

using test_support::sqlite3_tool;

class ShareOperationsTableTest : public ::testing::Test {
protected:
    void SetUp() override { database::Initialize(path()); }
    std::string path() const { return folder_.path(); }

    test_support::sqlite_folder_t folder_;
};

database::share_operation_t operation_of(const std::string& name, const std::string& dataset,
                                         int64_t started) {
    database::share_operation_t operation;
    operation.operation = name;
    operation.dataset = dataset;
    operation.zfs_dataset = dataset + ":_:b1";
    operation.old_mount_point = "/old point";
    operation.new_mount_point = "/new";
    operation.host = "host1,host2";
    operation.made = dataset + ":_:b1";
    operation.arguments = "<MTLCommandArgs />";
    operation.started_time = util::CDateTime::FromUnixTime(static_cast<time_t>(started));
    return operation;
}

std::vector<std::string> names_of(const std::vector<database::share_operation_t>& operations) {
    std::vector<std::string> names;
    for (const database::share_operation_t& operation : operations) {
        names.push_back(operation.operation + " " + operation.dataset);
    }
    return names;
}

TEST_F(ShareOperationsTableTest, KeepsOneRecordPerShareInTheOrderStoredUntilItIsDeleted) {
    EXPECT_TRUE(database::load_share_operations(path()).empty());
    database::store_share_operation(operation_of("RestoreFromSnapshot", "tank/b", 1800000000), path());
    database::store_share_operation(operation_of("CreateShare", "tank/a", 1800000001), path());

    const std::vector<database::share_operation_t> loaded = database::load_share_operations(path());
    ASSERT_EQ(names_of(loaded),
              (std::vector<std::string>{"RestoreFromSnapshot tank/b", "CreateShare tank/a"}));
    const database::share_operation_t& first = loaded[0];
    EXPECT_EQ(first.zfs_dataset, "tank/b:_:b1");
    EXPECT_EQ(first.old_mount_point, "/old point");
    EXPECT_EQ(first.new_mount_point, "/new");
    EXPECT_EQ(first.host, "host1,host2");
    EXPECT_EQ(first.made, "tank/b:_:b1");
    EXPECT_EQ(first.arguments, "<MTLCommandArgs />");
    EXPECT_EQ(first.started_time.GetUnixTime(), 1800000000);
    EXPECT_EQ(sqlite3_tool(path(), "SELECT started_time FROM ShareOperations WHERE dataset='tank/b';"),
              "2027-01-15 08:00:00\n");

    // A record left by an earlier call on the share gives way to the next call's.
    database::store_share_operation(operation_of("RemoveShare", "tank/b", 1800000002), path());
    EXPECT_EQ(names_of(database::load_share_operations(path())),
              (std::vector<std::string>{"CreateShare tank/a", "RemoveShare tank/b"}));

    database::delete_share_operation("tank/a", path());
    database::delete_share_operation("tank/none", path());
    EXPECT_EQ(names_of(database::load_share_operations(path())),
              std::vector<std::string>{"RemoveShare tank/b"});
}

TEST_F(ShareOperationsTableTest, AFailedStoreNamesTheTableAndLeavesNoRecord) {
    sqlite3_tool(
        path(),
        "CREATE TRIGGER no_insert BEFORE INSERT ON ShareOperations BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END;");
    const std::string what = test_support::what_of(
        [&] { database::store_share_operation(operation_of("CreateShare", "tank/a", 1800000000), path()); });
    EXPECT_EQ(what.substr(0, what.find("\n--tr:")), "Sqlite error. Code: 19. Message: refused");
    EXPECT_NE(what.find("\n--tr:Failed to store share operation. Table shema CREATE TABLE ShareOperations ("),
              std::string::npos)
        << what;
    EXPECT_TRUE(database::load_share_operations(path()).empty());
}

}  // namespace
