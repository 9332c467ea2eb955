// synch::RSynchronize and synch::WSynchronize: scoped guards that hold the read or the write
// side of a lock (abstract_lock.h) for their lifetime:
//
//   {
//       synch::WSynchronize guard(s_names_lock);   // WLock
//       ... build the shared map ...
//   }                                              // WUnlock
//
// A guard keeps the lock alive through its own shared pointer. It must end on the thread that
// made it; not copyable.
#pragma once

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/abstract_lock.h"

namespace synch {

class RSynchronize : private boost::noncopyable {
public:
    // An empty pointer raises exc::runtime_exc_t "Failed to synchronize {null} object" and
    // locks nothing; otherwise RLock, whose errors propagate.
    explicit RSynchronize(const boost::shared_ptr<CAbstractLock>& lock);
    // RUnlock; a failure is logged as an error "Failed to destroy RSynchronize" on the
    // general section, never thrown.
    ~RSynchronize();

private:
    boost::shared_ptr<CAbstractLock> lock_;
};

class WSynchronize : private boost::noncopyable {
public:
    // As RSynchronize, with WLock.
    explicit WSynchronize(const boost::shared_ptr<CAbstractLock>& lock);
    // WUnlock; a failure is logged as "Failed to destroy WSynchronize", never thrown.
    ~WSynchronize();

private:
    boost::shared_ptr<CAbstractLock> lock_;
};

}  // namespace synch
