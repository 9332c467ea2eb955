// posix::CPipeCloseSignal: a one-way "closed" mark that poll can wait on. Signal sets a flag and
// writes a byte into a pipe that nobody reads, so the read end stays readable from then on and
// every present and later poll that includes it returns at once. A unix socket stream polls it
// beside its socket, which is how a close from one thread ends the waits of all others:
//
//   posix::CPipeCloseSignal signal;
//   signal.Init();
//   pollfd entries[2] = {{socket_fd, POLLIN, 0}, {signal.GetReadDescriptor(), POLLIN, 0}};
//   ...                    // another thread: signal.Signal();  the poll returns
//   signal.Close();
//
// Init before use, Close at the end (the destructor closes what is still open). Signal,
// IsSignalled and GetReadDescriptor may be called from any thread between the two.
#pragma once

#include <mutex>

namespace posix {

class CPipeCloseSignal {
public:
    CPipeCloseSignal() = default;
    // Close.
    ~CPipeCloseSignal();
    CPipeCloseSignal(const CPipeCloseSignal&) = delete;
    CPipeCloseSignal& operator=(const CPipeCloseSignal&) = delete;

    // Clears the flag and creates the pipe (both ends close-on-exec). Failure:
    // exc::runtime_exc_t "Failed to initialize Pipe Close Signal: %1" with the system's error text.
    void Init();
    // Sets the flag, then writes one zero byte to the pipe; the write's result is not checked.
    // Any number of calls; each writes a byte while the pipe has room.
    void Signal();
    bool IsSignalled() const;
    // The read end, to be polled for POLLIN; -1 before Init and after Close.
    int GetReadDescriptor() const { return read_fd_; }
    // Closes the read end, then the write end. A failed close is logged as the warning
    // "Failed to close pipe close signal stream (read end): %1 (%2)" or "... (write end): ..."
    // (system error text, errno) on the general section. Later calls do nothing.
    void Close();

private:
    mutable std::mutex mutex_;
    bool signalled_ = false;  // guarded by mutex_
    int read_fd_ = -1;
    int write_fd_ = -1;
};

}  // namespace posix
