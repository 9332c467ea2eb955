// sqlitelib::CSqliteDataBase<int>: one connection to the database file for one table operation,
// with the restrictor of the savepoint transactions made on it. Nothing is configured on the
// connection (no busy time-out, no pragma), so a conflicting lock of another connection fails a
// statement at once with SQLITE_BUSY.
//
//   sqlitelib::CSqliteDataBase<int> db(path, true);          // creates folders and file
//   auto transaction = db.BeginTransaction();
//   sqlitelib::CSqliteStatement insert(db.GetConnection(), "INSERT ...");
//   insert.Execute();
//   transaction.Commit();
//
// The connection closes when the object and every statement made from it are gone. An object
// is used by the one thread of its table operation.
#pragma once

#include <string>

#include "service/sqlitelib/sqlite_statement.h"
#include "service/sqlitelib/sqlite_transaction.h"
#include "service/sqlitelib/sqlite_transactions_restrictor.h"

namespace sqlitelib {

template <typename Tag>
class CSqliteDataBase {
public:
    // CreateConnection(path, create) and an empty restrictor.
    CSqliteDataBase(const std::string& path, bool create);
    CSqliteDataBase(const CSqliteDataBase&) = delete;
    CSqliteDataBase& operator=(const CSqliteDataBase&) = delete;

    // Opens the file read-write. With `create` and a missing path, first the missing parent
    // folders (mode 0755, util::fs_create_directories, whose errors pass unchanged), then the
    // file itself, mode 0600, so that neither it nor its journal is ever readable by others;
    // then SQLite opens it with SQLITE_OPEN_CREATE too. An existing file keeps its mode; one
    // that group or others may read gets a warning on "sqlite" (once per path and process).
    // A failed open throws CSqliteException(code): "Sqlite error. Code: 14. Message: unable to
    // open database file" for a file that cannot be opened.
    static connection_ptr_t CreateConnection(const std::string& path, bool create);

    // A savepoint transaction on this connection (CSqliteTransaction).
    CSqliteTransaction BeginTransaction();

    const connection_ptr_t& GetConnection() const { return connection_; }

private:
    connection_ptr_t connection_;
    CSqliteTransactionsRestrictor restrictor_;
};

extern template class CSqliteDataBase<int>;

}  // namespace sqlitelib
