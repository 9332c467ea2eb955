#include "service/sqlitelib/sqlite_transaction.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "service/sqlitelib/sqlite_data_base.h"
#include "service/sqlitelib/tests/sqlite_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using sqlitelib::CSqliteDataBase;
using sqlitelib::CSqliteStatement;
using sqlitelib::CSqliteTransaction;
using sqlitelib::CSqliteTransactionsRestrictor;

class SqliteTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_.reset(new CSqliteDataBase<int>(folder_.path(), true));
        run("CREATE TABLE t (x TEXT UNIQUE);");
    }
    void run(const std::string& sql) { CSqliteStatement(db_->GetConnection(), sql).Execute(); }
    std::string rows() { return test_support::sqlite3_tool(folder_.path(), "SELECT x FROM t ORDER BY x;"); }
    CSqliteDataBase<int>& db() { return *db_; }

    test_support::sqlite_folder_t folder_;
    std::unique_ptr<CSqliteDataBase<int>> db_;
};

TEST_F(SqliteTransactionTest, OuterCommitsOnlyAfterTheInnerIsGoneAndOnlyOnce) {
    auto outer = db().BeginTransaction();
    run("INSERT INTO t VALUES ('outer');");
    {
        auto inner = db().BeginTransaction();
        run("INSERT INTO t VALUES ('inner');");
        EXPECT_EQ(test_support::what_of([&] { outer.Commit(); }),
                  "Error. Trying to commit outer transaction");
        inner.Commit();
        EXPECT_EQ(test_support::what_of([&] { inner.Commit(); }),
                  "Error. Trying to commit make a second commit on the same transaction");
    }
    outer.Commit();
    EXPECT_EQ(test_support::what_of([&] { outer.Commit(); }),
              "Error. Trying to commit make a second commit on the same transaction");
    EXPECT_EQ(rows(), "inner\nouter\n");
}

TEST_F(SqliteTransactionTest, DestroyedWithoutCommitRollsBackQuietly) {
    test_support::log_capture_t capture;
    {
        auto outer = db().BeginTransaction();
        run("INSERT INTO t VALUES ('kept');");
        {
            auto inner = db().BeginTransaction();
            run("INSERT INTO t VALUES ('dropped');");
        }
        outer.Commit();
    }
    {
        auto transaction = db().BeginTransaction();
        run("INSERT INTO t VALUES ('never');");
        EXPECT_EQ(test_support::what_of([&] { run("INSERT INTO t VALUES ('kept');"); }),
                  "Sqlite error. Code: 19. Message: UNIQUE constraint failed: t.x");
    }
    EXPECT_EQ(rows(), "kept\n");
    EXPECT_EQ(capture.bodies().find("Failed to close transaction"), std::string::npos);
}

TEST_F(SqliteTransactionTest, TransactionWhoseConnectionIsGoneFailsAndLogsItsRollback) {
    test_support::log_capture_t capture;
    {
        CSqliteTransactionsRestrictor restrictor;
        sqlitelib::connection_ptr_t connection = CSqliteDataBase<int>::CreateConnection(folder_.path(), true);
        CSqliteTransaction transaction(connection, restrictor.CreateLock());
        connection.reset();
        EXPECT_EQ(test_support::what_of([&] { transaction.Commit(); }),
                  "Failed to run Query. Database connection doesn't exists");
    }
    EXPECT_EQ(capture.bodies(),
              "sqlite   | ERR |Failed to close transaction. Error: Failed to run Query. Database connection "
              "doesn't "
              "exists\n");
}

TEST(CSqliteTransactionsRestrictor, InnerLockBelongsToTheCurrentOneUntilItGoes) {
    CSqliteTransactionsRestrictor restrictor;
    auto outer = restrictor.CreateLock();
    {
        auto inner = restrictor.CreateLock();
        EXPECT_EQ(outer->inner.lock(), inner);
        EXPECT_TRUE(inner->inner.expired());
    }
    EXPECT_TRUE(outer->inner.expired());
    outer.reset();
    // With no live lock, a new one is current again, and a lock made in it is its inner one.
    auto next = restrictor.CreateLock();
    auto nested = restrictor.CreateLock();
    EXPECT_EQ(next->inner.lock(), nested);
}

}  // namespace
