#include "service/sqlitelib/sqlite_exception.h"

#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "CommonLib/errors/exc_operations.h"

namespace {

TEST(CSqliteException, ShowsTheCodeWithSqliteTextOfEachForm) {
    EXPECT_STREQ(sqlitelib::CSqliteException(SQLITE_CANTOPEN).what(),
                 "Sqlite error. Code: 14. Message: unable to open database file");

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(db, "SELECT * FROM Missing;", -1, 0, &statement, nullptr);
    EXPECT_STREQ(sqlitelib::CSqliteException(rc, db).what(),
                 "Sqlite error. Code: 1. Message: no such table: Missing");
    EXPECT_STREQ(sqlitelib::CSqliteException(db).what(),
                 "Sqlite error. Code: 1. Message: no such table: Missing");
    sqlite3_close_v2(db);
}

TEST(CSqliteException, CloneIsAPlainRuntimeErrorWithTheSameText) {
    const sqlitelib::CSqliteException original(SQLITE_BUSY);
    const auto copy = original.clone();
    EXPECT_EQ(typeid(*copy), typeid(exc::runtime_exc_t));
    EXPECT_STREQ(copy->what(), "Sqlite error. Code: 5. Message: database is locked");
    EXPECT_EQ(static_cast<const exc::runtime_exc_t&>(*copy).get_code(), 0);
}

}  // namespace
