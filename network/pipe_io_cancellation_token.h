// posix::CPipeIOCancellationToken: a pipe that a thread polls beside its own descriptor so that
// another thread can wake it and make it give up. Cancel writes one byte and closes the write
// end, so the read end is readable (the byte, then the end of the stream) from then on and
// every present and later poll of it returns at once:
//
//   auto token = boost::make_shared<posix::CPipeIOCancellationToken>();
//   pollfd entries[2] = {{socket_fd, POLLIN, 0}, {token->GetReadDescriptor(), POLLIN, 0}};
//   ...                                   // another thread: token->Cancel();
//   if (token->IsCancelled()) return;
//
// A token is either not cancelled or cancelled, for good. Cancel and IsCancelled may be called
// from any thread, any number of times; only the first Cancel writes. Held by boost::shared_ptr,
// shared between the waiting and the cancelling thread.
#pragma once

#include <mutex>

namespace posix {

class CPipeIOCancellationToken {
public:
    // Creates the pipe (both ends close-on-exec). posix::errno_exc_t "Can't create internal pipe
    // for signalling".
    CPipeIOCancellationToken();
    // Closes the read end, and the write end unless Cancel closed it already.
    virtual ~CPipeIOCancellationToken();
    CPipeIOCancellationToken(const CPipeIOCancellationToken&) = delete;
    CPipeIOCancellationToken& operator=(const CPipeIOCancellationToken&) = delete;

    bool IsCancelled() const;
    int GetReadDescriptor() const { return read_fd_; }
    int GetWriteDescriptor() const { return write_fd_; }
    // The first call, inside the trace "Setting cancellation token" on the general section, logs
    // "Writing to cancellation token pipe and closing it", writes the byte 1 and closes the write
    // end. A later call returns at once; its trace is left unfinished and so logged as failed.
    void Cancel();

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;  // guarded by mutex_
    int read_fd_ = -1;
    int write_fd_ = -1;
};

}  // namespace posix
