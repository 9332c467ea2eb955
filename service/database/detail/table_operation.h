// The shape every table operation of the database shares: its own connection (opened before
// the error wrapping, so an open failure reaches the caller as it was thrown), a savepoint
// transaction for writes only, and the operation's failure line added to whatever it throws,
// with the table's stored CREATE TABLE text where the line asks for it ("Table shema %1").
// Callers must not use it outside service/database.
//
//   detail::write(path, "Failed to delete share info. Table shema %1", "Shares", [&](auto& db) {
//       sqlitelib::CSqliteStatement statement(db.GetConnection(), "DELETE FROM Shares WHERE shareId=?;");
//       statement.Bind(id.ToString(), 1);
//       statement.Execute();
//   });
#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "CommonLib/errors/rethrow.h"
#include "service/sqlitelib/sqlite_data_base.h"

namespace database {
namespace detail {

using data_base_t = sqlitelib::CSqliteDataBase<int>;

// The schema text SQLite keeps for `table` ("" when there is no such table), read on `db`.
std::string read_table_schema(data_base_t& db, const std::string& table);

// Adds `failure` to `e` and rethrows it; with a `schema_table`, "%1" of `failure` is that
// table's schema first. A failing schema read throws its own exception instead.
[[noreturn]] void fail(data_base_t& db, const std::string& failure, const char* schema_table,
                       const std::exception& e);

// Runs `body(db)` inside one savepoint transaction that commits after it; any failure rolls
// the savepoint back before `failure` is added. The statements of `body` are gone before the
// commit. Returns what `body` returns.
template <typename Body>
auto write(const std::string& path, const std::string& failure, const char* schema_table, Body&& body) {
    data_base_t db(path, true);
    try {
        auto transaction = db.BeginTransaction();
        if constexpr (std::is_void_v<decltype(body(db))>) {
            body(db);
            transaction.Commit();
        } else {
            auto result = body(db);
            transaction.Commit();
            return result;
        }
    } catch (const std::exception& e) {
        fail(db, failure, schema_table, e);
    }
}

// Runs `body(db)` without a transaction (reads, counts, CREATE TABLE).
template <typename Body>
auto read(const std::string& path, const std::string& failure, Body&& body) {
    data_base_t db(path, true);
    try {
        return body(db);
    } catch (const std::exception& e) {
        fail(db, failure, nullptr, e);
    }
}

// Prepares and runs `sql` (no values, no rows) on `db`.
void execute(data_base_t& db, const std::string& sql);

}  // namespace detail
}  // namespace database
