#include "CommonLib/threads/critical_section.h"

#include <boost/make_shared.hpp>

#include "CommonLib/threads/errno_exc.h"

namespace synch {

namespace {

// Owns an initialised attribute object for the length of the constructor.
class mutex_attr_t : private boost::noncopyable {
public:
    mutex_attr_t() {
        const int rc = pthread_mutexattr_init(&attr_);
        if (rc != 0) {
            throw posix::errno_exc_t("Failed to create critical section", rc);
        }
    }
    ~mutex_attr_t() { pthread_mutexattr_destroy(&attr_); }
    pthread_mutexattr_t* get() { return &attr_; }

private:
    pthread_mutexattr_t attr_;
};

}  // namespace

CCriticalSection::CCriticalSection() {
    mutex_attr_t attr;
    int rc = pthread_mutexattr_settype(attr.get(), PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0) {
        rc = pthread_mutex_init(&mutex_, attr.get());
    }
    if (rc != 0) {
        throw posix::errno_exc_t("Failed to create critical section", rc);
    }
}

CCriticalSection::~CCriticalSection() {
    pthread_mutex_destroy(&mutex_);
}

void CCriticalSection::Lock() {
    const int rc = pthread_mutex_lock(&mutex_);
    if (rc != 0) {
        throw posix::errno_exc_t("Failed to lock critical section", rc);
    }
}

void CCriticalSection::Unlock() {
    const int rc = pthread_mutex_unlock(&mutex_);
    if (rc != 0) {
        throw posix::errno_exc_t("Failed to unlock critical section", rc);
    }
}

boost::shared_ptr<CCriticalSection> CreateCriticalSection() {
    return boost::make_shared<CCriticalSection>();
}

}  // namespace synch
