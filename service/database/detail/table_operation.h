// The shape every table operation of the database shares: its own connection to a file that is
// there already (opened before the error wrapping, so an open failure reaches the caller as it
// was thrown; only the service's start makes the file, database::Initialize), a savepoint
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

// A connection to the database file at `path`, which is never made here: a call that made a new,
// empty file where the database went would have the next start take it for a first one, and
// every share forgotten. exc::runtime_exc_t "Database file [%1] does not exist: only the start of
// the service makes it" when the file is missing; SQLite's open failure otherwise.
data_base_t open(const std::string& path);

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
    data_base_t db = open(path);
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
    data_base_t db = open(path);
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
