// synch::CCriticalSection: a recursive POSIX mutex behind the read/write lock interface
// (abstract_lock.h). The read side and the write side are the same mutex, so read and write
// guards exclude each other and themselves, and the thread holding either may take either
// again:
//
//   static const boost::shared_ptr<synch::CCriticalSection> s_names_lock =
//       synch::CreateCriticalSection();
//   synch::WSynchronize guard(s_names_lock);
//
// Held by a shared pointer. Thread-safe: that is its purpose.
#pragma once

#include <pthread.h>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/abstract_lock.h"

namespace synch {

class CCriticalSection : public CAbstractLock, private boost::noncopyable {
public:
    // Initialises a PTHREAD_MUTEX_RECURSIVE mutex. Any failing step raises posix::errno_exc_t
    // "Failed to create critical section" with the number that call returned.
    CCriticalSection();
    // Destroys the mutex; it must not be held.
    ~CCriticalSection() override;

    // pthread_mutex_lock / pthread_mutex_unlock; a non-zero result raises posix::errno_exc_t
    // "Failed to lock critical section" / "Failed to unlock critical section" with it.
    void Lock();
    void Unlock();

    void RLock() override { Lock(); }
    void RUnlock() override { Unlock(); }
    void WLock() override { Lock(); }
    void WUnlock() override { Unlock(); }

private:
    pthread_mutex_t mutex_;
};

// A new critical section held by a shared pointer; the constructor's errors.
boost::shared_ptr<CCriticalSection> CreateCriticalSection();

}  // namespace synch
