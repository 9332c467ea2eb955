// sqlitelib::CSqliteDataBase<int>: one connection to the database file for one table operation,
// with the restrictor of the savepoint transactions made on it. The one thing configured on the
// connection is the wait for another connection's lock (GetBusyTimeoutMs, below): a statement
// that meets a conflicting lock retries until the lock is let go, and fails with SQLITE_BUSY
// ("database is locked", with the line naming the wait) only once the lock was held longer.
// No pragma, no journal mode.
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

#include <cstdint>
#include <string>

#include "service/sqlitelib/sqlite_statement.h"
#include "service/sqlitelib/sqlite_transaction.h"
#include "service/sqlitelib/sqlite_transactions_restrictor.h"

namespace sqlitelib {

// How long a statement waits for another connection's lock, in milliseconds: the process's
// setting (the service's DatabaseBusyTimeoutMs), 10 s unless set. A value of 0 or less sets the
// default, one above kMaxBusyTimeoutMs that bound. Read when a connection is opened; thread-safe.
constexpr int32_t kDefaultBusyTimeoutMs = 10000;
constexpr int32_t kMaxBusyTimeoutMs = 600000;
void SetBusyTimeoutMs(int32_t ms);
int32_t GetBusyTimeoutMs();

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
