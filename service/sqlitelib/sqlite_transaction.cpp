#include "service/sqlitelib/sqlite_transaction.h"

#include <exception>

#include "CommonLib/errors/runtime_exc.h"
#include "service/sqlitelib/sqlite_log_section.h"

namespace sqlitelib {

CSqliteTransaction::CSqliteTransaction(boost::weak_ptr<sqlite3> connection,
                                       CSqliteTransactionsRestrictor::lock_ptr_t lock)
    : connection_(std::move(connection)), lock_(std::move(lock)) {
    RunQuery("SAVEPOINT 'common-savepoint-name'");
}

CSqliteTransaction::~CSqliteTransaction() {
    if (committed_) {
        return;
    }
    try {
        RunQuery("ROLLBACK TO 'common-savepoint-name'");
        RunQuery("RELEASE 'common-savepoint-name'");
    } catch (const std::exception& e) {
        sqlite_section().error("Failed to close transaction. Error: {}", std::string(e.what()));
    }
}

void CSqliteTransaction::Commit() {
    if (!lock_->inner.expired()) {
        throw exc::runtime_exc_t("Error. Trying to commit outer transaction");
    }
    if (committed_) {
        throw exc::runtime_exc_t("Error. Trying to commit make a second commit on the same transaction");
    }
    RunQuery("RELEASE 'common-savepoint-name'");
    committed_ = true;
}

void CSqliteTransaction::RunQuery(const std::string& sql) {
    const connection_ptr_t connection = connection_.lock();
    if (!connection) {
        throw exc::runtime_exc_t("Failed to run Query. Database connection doesn't exists");
    }
    CSqliteStatement statement(connection.get(), connection.get(), sql, false);
    statement.Execute();
}

}  // namespace sqlitelib
