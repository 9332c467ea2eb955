// sqlitelib::CSqliteTransactionsRestrictor: keeps track of the savepoint transactions that live on
// one connection, so that an outer transaction cannot commit while an inner one it encloses is
// still open.
//
//   CSqliteTransactionsRestrictor restrictor;
//   auto outer = restrictor.CreateLock();   // the current lock
//   auto inner = restrictor.CreateLock();   // outer->inner now refers to it
//   inner.reset();                          // outer->inner expires: outer may commit
//
// A restrictor and its locks belong to the thread of the table operation that made them; the
// reference counts are atomic, the current-lock reference is not guarded.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace sqlitelib {

class CSqliteTransactionsRestrictor {
public:
    class CTransactionLock {
    public:
        // The newest lock created while this one was the current one; empty until then.
        boost::weak_ptr<CTransactionLock> inner;
    };
    using lock_ptr_t = boost::shared_ptr<CTransactionLock>;

    // No current lock.
    CSqliteTransactionsRestrictor();

    // A new lock. When a live current lock exists, it becomes that lock's inner one and the
    // current lock stays; otherwise it becomes the current lock. When the new lock's last
    // reference goes, the restrictor's current lock goes back to the one that was current when
    // it was made. The lock may outlive the restrictor.
    lock_ptr_t CreateLock();

private:
    using current_ptr_t = boost::shared_ptr<boost::weak_ptr<CTransactionLock>>;
    // Shared with every lock's deleter.
    current_ptr_t current_;
};

}  // namespace sqlitelib
