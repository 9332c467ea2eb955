// sqlitelib::CSqliteTransaction: one savepoint transaction on a connection. Every transaction
// uses the savepoint "common-savepoint-name": the outermost one on a connection opens SQLite's
// deferred transaction and its release commits it; inner ones nest inside it.
//
//   auto transaction = db.BeginTransaction();   // SAVEPOINT
//   statement.Execute();
//   transaction.Commit();                        // RELEASE; without it the destructor rolls back
//
// A transaction does not keep its connection open, and belongs to the thread that made it.
#pragma once

#include <string>

#include <boost/weak_ptr.hpp>

#include "service/sqlitelib/sqlite_statement.h"
#include "service/sqlitelib/sqlite_transactions_restrictor.h"

namespace sqlitelib {

class CSqliteTransaction {
public:
    // Runs "SAVEPOINT 'common-savepoint-name'"; its failure leaves the constructor.
    CSqliteTransaction(boost::weak_ptr<sqlite3> connection, CSqliteTransactionsRestrictor::lock_ptr_t lock);
    // Unless committed: "ROLLBACK TO" then "RELEASE" of the savepoint; a failure of either is
    // logged on "sqlite" as "Failed to close transaction. Error: <what>". Never throws.
    ~CSqliteTransaction();
    CSqliteTransaction(const CSqliteTransaction&) = delete;
    CSqliteTransaction& operator=(const CSqliteTransaction&) = delete;

    // "RELEASE 'common-savepoint-name'". Throws exc::runtime_exc_t "Error. Trying to commit outer
    // transaction" while a transaction made inside this one lives, "Error. Trying to commit make
    // a second commit on the same transaction" after a commit, or the error of RELEASE (then the
    // transaction stays uncommitted).
    void Commit();
    // Runs one statement without rows on the transaction's connection; exc::runtime_exc_t
    // "Failed to run Query. Database connection doesn't exists" when the connection is gone.
    void RunQuery(const std::string& sql);

private:
    boost::weak_ptr<sqlite3> connection_;
    CSqliteTransactionsRestrictor::lock_ptr_t lock_;
    bool committed_ = false;
};

}  // namespace sqlitelib
