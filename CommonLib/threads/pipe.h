// posix::CPipe: an anonymous pipe (read end and write end) whose blocking read can be
// interrupted from another thread through a shared posix::CPipeInterrupt. A child process
// talks to its child through three of them; a socket keeps one as its wake-up pipe.
//
//   auto pipe = posix::CreatePipe(interrupt);       // interrupt may be empty
//   pipe->Write("abcd", 4);
//   pipe->CloseWriteEnd();
//   char buffer[10];
//   pipe->Read(buffer, sizeof buffer);              // 4: the stream ended before 10 bytes
//   pipe->Read(buffer, sizeof buffer);              // 0
//
// Both ends are created close-on-exec, so a pipe never leaks into a program that the process
// (or another of its threads) starts; the child-process layer hands the ends a child needs
// over explicitly.
//
// No lock: one thread reads while another may signal the shared interrupt (which wakes every
// reader sharing it) or close the pipe (which ends a writer's loop). Held by boost::shared_ptr.
#pragma once

#include <atomic>
#include <cstdint>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

namespace posix {

class CAsyncPipe;
class CPipeInterrupt;

class CPipe : private boost::noncopyable {
public:
    // Creates the pipe (both ends close-on-exec) and keeps `interrupt` (may be empty: such a
    // pipe cannot be interrupted). Raises posix::errno_exc_t "Failed to create pipe." with errno.
    explicit CPipe(boost::shared_ptr<CPipeInterrupt> interrupt);
    // Adopts two open descriptors (either may be -1); they are closed with the pipe.
    CPipe(int read_fd, int write_fd, boost::shared_ptr<CPipeInterrupt> interrupt);
    // Closes the write end, then the read end, and lets go of the interrupt.
    ~CPipe();

    // Fills `buffer` with `size` bytes unless the stream ends or the interrupt is signalled;
    // returns the bytes read (0 for a size of 0 or less). Data already in the pipe is read
    // before an interrupt is noticed, so after the interrupt a read still drains what is there.
    // Raises posix::errno_exc_t "Failed to poll pipe" / "Failed to read data from pipe." with
    // errno (a read interrupted by a signal is not retried), exc::runtime_exc_t "Invalid poll
    // request" when the read descriptor is not open (also when that end was closed: -1).
    int64_t Read(void* buffer, int64_t size);
    // What the pipe holds now, up to `size` bytes: waits like Read while it holds nothing and
    // returns after the first read(2) that gives bytes; 0 at the end of the stream, for a size of
    // 0 or less, or when the interrupt is signalled while nothing is there. Errors as Read's.
    int64_t ReadSome(void* buffer, int64_t size);
    // Writes all `size` bytes, retrying on EINTR; returns the count written, which is short
    // only when another thread closed the pipe meanwhile. 0 at once for a size of 0 or less or
    // a closed pipe. Raises posix::errno_exc_t "Failed to write data into pipe." with errno.
    int64_t Write(const void* data, int64_t size);

    // dup2 of the read end onto 0 / the write end onto 1 / onto 2. Raise posix::errno_exc_t
    // "Failed to attach pipe to std in." / "... std out." / "... std err.".
    void AttachToStdin();
    void AttachToStdout();
    void AttachToStderr();

    // Closes the write end, then the read end (each when open), then marks the pipe closed.
    void Close();
    // Close one end (when open); the closed mark is untouched.
    void CloseWriteEnd();
    void CloseReadEnd();

    // The current descriptors; -1 for a closed end.
    int GetReadFd() const { return read_fd_.load(); }
    int GetWriteFd() const { return write_fd_.load(); }
    bool IsClosed() const { return closed_.load(); }

private:
    int64_t read_bytes(void* buffer, int64_t size, bool whole);

    friend boost::shared_ptr<CAsyncPipe> MakeAsyncPipe(CPipe& pipe);
    // Takes both descriptors away (they become -1) and marks the pipe closed.
    void Release(int& read_fd, int& write_fd);

    std::atomic<bool> closed_{true};
    std::atomic<int> read_fd_{-1};
    std::atomic<int> write_fd_{-1};
    boost::shared_ptr<CPipeInterrupt> interrupt_;
};

// A new pipe in a boost::shared_ptr, as the constructors above.
boost::shared_ptr<CPipe> CreatePipe(boost::shared_ptr<CPipeInterrupt> interrupt);
boost::shared_ptr<CPipe> CreatePipe(int read_fd, int write_fd, boost::shared_ptr<CPipeInterrupt> interrupt);

}  // namespace posix
