// posix::CAsyncPipe: a pair of non-blocking descriptors (read side, write side) with explicit
// waits that have a time-out. An agent wraps its own standard input and output in one and
// reads and writes its command lines through it:
//
//   posix::CAsyncPipe stdio(STDIN_FILENO, STDOUT_FILENO);
//   if (stdio.WaitForRead(1000)) {
//       const int64_t n = stdio.Read(buffer, sizeof buffer);  // 0: the writer has gone
//   }
//
// No lock: each side is used by one thread at a time. Held by boost::shared_ptr.
#pragma once

#include <cstdint>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

namespace posix {

class CPipe;

class CAsyncPipe : private boost::noncopyable {
public:
    // Takes over both descriptors (either may be -1) and makes each open one non-blocking.
    // Raises exc::runtime_exc_t "Bad pipe files descriptors." when both are -1.
    CAsyncPipe(int read_fd, int write_fd);
    // Close(); never throws (a failure is logged as an error on the general section with
    // "Unable to close async pipe.").
    ~CAsyncPipe();

    // One read, retried on EINTR: the count, 0 at the end of the stream, -1 when no data is
    // there now. Raises exc::runtime_exc_t "Pipe was closed." after Close, posix::errno_exc_t
    // "Failed to read data from pipe." on other failures; every exception leaves with the
    // message line "CAsyncPipe: Unable to read data from async pipe." added.
    int64_t Read(void* buffer, int64_t size);
    // One write: the count (possibly partial), 0 when the call was interrupted or the pipe is
    // full (try again). Raises "Pipe was closed." / posix::errno_exc_t "Failed to write data
    // into pipe."; every exception gets the message line "CAsyncPipe: Unable to write data to
    // async pipe.".
    int64_t Write(const void* data, int64_t size);

    // Waits until the read side is readable or `timeout_ms` passes (-1: no limit; the value
    // must fit a 32-bit int). True when POLLIN came back; false on time-out or when only other
    // events came (a writer that has gone shows as POLLHUP alone). POLLERR / POLLNVAL raise
    // "Error occurred in pipe: [...]"; every exception gets the trace line
    // "CAsyncPipe: Unable to wait data for read (timeout: %2 ms).".
    bool WaitForRead(int64_t timeout_ms);
    // The same for writability (POLLOUT or POLLWRBAND) of the write side; trace line
    // "CAsyncPipe: Unable to wait data for write (timeout: %2 ms).".
    bool WaitForWrite(int64_t timeout_ms);

    // Closes the write side, then the read side (each when open), then marks the pipe closed.
    void Close();
    void CloseReadEnd();
    void CloseWriteEnd();
    int GetReadFd() const { return read_fd_; }
    int GetWriteFd() const { return write_fd_; }
    bool IsClosed() const { return closed_; }

private:
    int read_fd_;
    int write_fd_;
    bool closed_ = false;
};

// A CAsyncPipe over the two descriptors of `pipe`, which gives them up: its descriptors
// become -1 and it is marked closed, so only the new object closes them.
boost::shared_ptr<CAsyncPipe> MakeAsyncPipe(CPipe& pipe);

}  // namespace posix
