#include "CommonLib/threads/signal_handler_ctrl_c_thread_sync_point.h"

#include <cerrno>
#include <stdexcept>
#include <string>

#include "CommonLib/threads/errno_exc.h"

namespace posixsignalsafelib {
namespace {

// Never destroyed: the handlers stay installed while exit runs the static destructors, and a
// handler that copied a destroyed slot would post a freed semaphore.
boost::shared_ptr<CSignalHandlerCtrlCThreadSyncPoint>& sync_point_slot() {
    static boost::shared_ptr<CSignalHandlerCtrlCThreadSyncPoint>* slot =
        new boost::shared_ptr<CSignalHandlerCtrlCThreadSyncPoint>();
    return *slot;
}

[[noreturn]] void throw_with_errno(const char* operation, int error) {
    throw std::runtime_error(std::string(operation) + ", error: " + posix::get_errno_text(error));
}

}  // namespace

CSignalHandlerCtrlCThreadSyncPoint::CSignalHandlerCtrlCThreadSyncPoint() {
    if (::sem_init(&semaphore_, 0, 0) != 0) {
        throw_with_errno("sem_init failed", errno);
    }
}

CSignalHandlerCtrlCThreadSyncPoint::~CSignalHandlerCtrlCThreadSyncPoint() {
    ::sem_destroy(&semaphore_);
}

void CSignalHandlerCtrlCThreadSyncPoint::Wait() {
    while (::sem_wait(&semaphore_) != 0) {
        if (errno != EINTR) {
            throw_with_errno("sem_wait failed", errno);
        }
    }
}

void CSignalHandlerCtrlCThreadSyncPoint::Post() {
    if (::sem_post(&semaphore_) != 0) {
        throw_with_errno("sem_post failed.", errno);
    }
}

void CSignalHandlerCtrlCThreadSyncPoint::NotifyCtrlC(CSignalLogWriter& writer) noexcept {
    // Counted before the post, so the thread that takes the post sees the count.
    ctrl_c_count_.fetch_add(1);
    PostFromHandler(writer);
}

void CSignalHandlerCtrlCThreadSyncPoint::NotifyStop(CSignalLogWriter& writer) noexcept {
    PostFromHandler(writer);
}

void CSignalHandlerCtrlCThreadSyncPoint::PostFromHandler(CSignalLogWriter& writer) noexcept {
    if (::sem_post(&semaphore_) != 0) {
        writer.WriteTextAndNumber("Cannot call sem_post for the semaphore, errno: ", errno, kSignalLogError);
    }
}

void SetCtrlCSyncPoint(const boost::shared_ptr<CSignalHandlerCtrlCThreadSyncPoint>& sync_point) {
    sync_point_slot() = sync_point;
}

boost::shared_ptr<CSignalHandlerCtrlCThreadSyncPoint> GetCtrlCSyncPoint() noexcept {
    return sync_point_slot();
}

}  // namespace posixsignalsafelib
