// posix::CPosixWaitableManualEvent: a manual-reset event whose pipe is readable exactly while
// the event is set: it holds one byte while set and none while unset. Every stop event owns
// one, so a thread that polls descriptors can wait for the stop together with its own I/O.
//
//   auto event = boost::make_shared<posix::CPosixWaitableManualEvent>();
//   std::vector<int> fds;
//   event->GetPollDescriptors(fds);   // the read end
//   event->Set(true);                  // fds[0] polls readable
//
// Thread-safety: every operation takes the event's mutex. The pipe's ends are close-on-exec,
// so child processes never inherit them. Held by boost::shared_ptr; not copyable.
#pragma once

#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/threads/posix_waitable_object.h"

namespace posix {

class CPosixWaitableManualEvent : public IPosixWaitableObject, private boost::noncopyable {
public:
    // Unset, with a new pipe. Raises posix::errno_exc_t "Failed to create pipe instance." with
    // errno when the pipe cannot be created.
    CPosixWaitableManualEvent();
    // Closes the read end, then the write end; never throws.
    ~CPosixWaitableManualEvent() override;

    // Nothing when `state` is the current state. Otherwise, for false takes the byte out of
    // the pipe, for true writes one byte (value 0) into it; a failed write is logged as
    // "Failed to write to the event pipe" on the general section and the state changes all
    // the same (a poller may then miss it).
    void Set(bool state);
    // Appends the read end.
    void GetPollDescriptors(std::vector<int>& descriptors) override;
    bool IsSignalled() override;

private:
    boost::mutex mutex_;
    bool state_ = false;  // guarded by mutex_
    int read_fd_ = -1;    // guarded by mutex_
    int write_fd_ = -1;   // guarded by mutex_
};

}  // namespace posix
