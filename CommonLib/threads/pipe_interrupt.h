// posix::CPipeInterrupt: an eventfd that, once signalled, makes every interruptible pipe read
// sharing it (posix::CPipe::Read) return instead of blocking. A child process shares one
// between the pipes of its standard output and standard error, so that a wait that collects
// the child also releases the threads still reading them:
//
//   auto interrupt = boost::make_shared<posix::CPipeInterrupt>();
//   auto out = posix::CreatePipe(interrupt);
//   ...                      // another thread blocks in out->Read(...)
//   interrupt->Interrupt();  // that read returns what it has (0 when nothing came)
//
// The interrupt is never reset: from the first Interrupt on it stays signalled for the life of
// the object. Interrupt may be called from any thread. Held by boost::shared_ptr.
#pragma once

#include <boost/noncopyable.hpp>

namespace posix {

class CPipeInterrupt : private boost::noncopyable {
public:
    // Creates the eventfd (counter 0, close-on-exec). Raises posix::errno_exc_t
    // "Call to eventfd failed." with errno.
    CPipeInterrupt();
    // Closes the eventfd once.
    ~CPipeInterrupt();

    // Adds 1 to the counter, which makes the read descriptor readable for good. Raises
    // posix::errno_exc_t "CPipeInterrupt: failed to signal interruption" when the 8-byte
    // write does not complete.
    void Interrupt();

    // The descriptor to poll for POLLIN; the same eventfd as the write descriptor.
    int GetReadFd() const { return read_fd_; }
    int GetWriteFd() const { return write_fd_; }

private:
    int read_fd_ = -1;
    int write_fd_ = -1;
};

}  // namespace posix
