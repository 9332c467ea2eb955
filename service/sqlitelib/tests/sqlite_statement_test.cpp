#include "service/sqlitelib/sqlite_statement.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/sqlitelib/sqlite_data_base.h"
#include "service/sqlitelib/tests/sqlite_test_support.h"
#include "tests/support/what_of.h"

namespace {

using sqlitelib::column_type_t;
using sqlitelib::CSqliteDataBase;
using sqlitelib::CSqliteStatement;

class SqliteStatementTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_.reset(new CSqliteDataBase<int>(folder_.path(), true));
        run("CREATE TABLE t (a TEXT, b INTEGER, c TEXT);");
    }
    void run(const std::string& sql) { CSqliteStatement(db_->GetConnection(), sql).Execute(); }
    CSqliteDataBase<int>& db() { return *db_; }

    test_support::sqlite_folder_t folder_;
    std::unique_ptr<CSqliteDataBase<int>> db_;
};

TEST_F(SqliteStatementTest, ReadRowsChecksCountAndTypesFromTheLastColumnBack) {
    struct case_t {
        const char* row;
        std::vector<column_type_t> columns;
        std::string expected;
    } const cases[] = {
        {"(NULL, 1, 'x')",
         {column_type_t::kText, column_type_t::kInteger, column_type_t::kText},
         "Failed to retrieve data from sqlite query result. Type doesn't match: written type: 5 and desired "
         "type: 3"},
        {"('x', 'text', 'x')",
         {column_type_t::kText, column_type_t::kInteger, column_type_t::kText},
         "Failed to retrieve data from sqlite query result. Type doesn't match: written type: 3 and desired "
         "type: 1"},
        // Two bad columns: the higher-numbered one is reported.
        {"('x', 'text', NULL)",
         {column_type_t::kText, column_type_t::kInteger, column_type_t::kText},
         "Failed to retrieve data from sqlite query result. Type doesn't match: written type: 5 and desired "
         "type: 3"},
        {"('x', 1, 'x')",
         {column_type_t::kText, column_type_t::kInteger},
         "Wrong number of arguments in result retrieving callback"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.row);
        run("DELETE FROM t;");
        run(std::string("INSERT INTO t VALUES ") + c.row + ";");
        bool handled = false;
        EXPECT_EQ(test_support::what_of([&] {
                      CSqliteStatement statement(db().GetConnection(), "SELECT a, b, c FROM t;");
                      statement.ReadRows(c.columns, [&](const CSqliteStatement&) { handled = true; });
                  }),
                  c.expected);
        EXPECT_FALSE(handled);
    }
}

TEST_F(SqliteStatementTest, BindsWholeTextsAndIntegersAsTheyAre) {
    const std::string with_nul("ab\0cd", 5);
    {
        CSqliteStatement insert(db().GetConnection(), "INSERT INTO t VALUES (?, ?, ?);");
        insert.Bind(with_nul, 1);
        insert.Bind(std::numeric_limits<uint64_t>::max(), 2);
        insert.Bind("plain", 3);
        insert.Execute();
    }
    CSqliteStatement select(db().GetConnection(), "SELECT length(CAST(a AS BLOB)), b, c, a FROM t;");
    std::vector<std::string> seen;
    select.ReadRows(
        {column_type_t::kInteger, column_type_t::kInteger, column_type_t::kText, column_type_t::kText},
        [&](const CSqliteStatement& row) {
            seen.push_back(std::to_string(row.GetInt64(0)));
            seen.push_back(std::to_string(row.GetInt64(1)));
            seen.push_back(row.GetText(2));
            seen.push_back(row.GetText(3));  // up to the first NUL
            seen.push_back(row.GetBool(1) ? "true" : "false");
        });
    EXPECT_EQ(seen, (std::vector<std::string>{"5", "-1", "plain", "ab", "true"}));
}

TEST_F(SqliteStatementTest, FailedPrepareAndStepShowTheConnectionsMessage) {
    EXPECT_EQ(
        test_support::what_of([&] { CSqliteStatement(db().GetConnection(), "SELECT * FROM missing;"); }),
        "Sqlite error. Code: 1. Message: no such table: missing");
    run("CREATE TABLE u (x TEXT UNIQUE);");
    run("INSERT INTO u VALUES ('a');");
    EXPECT_EQ(test_support::what_of([&] { run("INSERT INTO u VALUES ('a');"); }),
              "Sqlite error. Code: 19. Message: UNIQUE constraint failed: u.x");
}

TEST_F(SqliteStatementTest, BindOutsideTheMarksFailsWithSqliteRange) {
    CSqliteStatement statement(db().GetConnection(), "SELECT ?;");
    EXPECT_EQ(test_support::what_of([&] { statement.Bind(int32_t{1}, 2); }),
              "Sqlite error. Code: 25. Message: column index out of range");
}

}  // namespace
