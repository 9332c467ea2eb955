#include "service/sqlitelib/sqlite_transactions_restrictor.h"

#include <boost/make_shared.hpp>

namespace sqlitelib {

CSqliteTransactionsRestrictor::CSqliteTransactionsRestrictor()
    : current_(boost::make_shared<boost::weak_ptr<CTransactionLock>>()) {}

CSqliteTransactionsRestrictor::lock_ptr_t CSqliteTransactionsRestrictor::CreateLock() {
    const current_ptr_t current = current_;
    const boost::weak_ptr<CTransactionLock> previous = *current_;
    lock_ptr_t lock(new CTransactionLock(), [current, previous](CTransactionLock* gone) {
        *current = previous;
        delete gone;
    });
    if (const lock_ptr_t live = previous.lock()) {
        live->inner = lock;
    } else {
        *current_ = lock;
    }
    return lock;
}

}  // namespace sqlitelib
