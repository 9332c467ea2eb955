// kavorrpc::CTcpThread: the thread of one kRPC server-side connection (the exclusive-port
// listener's accept loop, each client processor). A POSIX thread with a name, the descriptor of
// the socket it serves and a cancellation token: its waits poll the socket beside the token's
// pipe, so another thread ends any wait at once by cancelling.
//
//   kavorrpc::CTcpThread thread("Client processor thread (remote: 10.0.0.1:5000)");
//   thread.InitProc(&Processor::ThreadProc, this);   // starts the thread
//   ...                                              // on that thread:
//   thread.SetSocket(socket);
//   while (!thread.WaitReadable(1000)) {}            // exc::CCloseTCPConnection once cancelled
//   ...                                              // the owner, from another thread:
//   thread.Cancel();
//   thread.JoinInfinite();
//
// A cancelled token, and a socket that reports an error or a hang-up, end a wait with
// exc::CCloseTCPConnection ("<name>: cancelled." / "<name>: connection closed." at verbose level
// on "net"); the loops above take it as the normal end of the connection. The token is checked
// before the socket, so a cancel wins over a ready socket.
//
// Threads: Cancel, IsRunning, SetRunning and the joins may be called from any thread; the waits
// are called by the thread itself (the data stream of a session waits through them). The object
// never closes the descriptor. The owner embeds the object, starts it once, cancels and joins it
// before it goes; a thread still unjoined at destruction is cancelled and joined there, so it
// never outlives the object it runs on.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

namespace api {
class CSocketIP;
}  // namespace api

namespace logging {
class held_records_t;
}  // namespace logging

namespace posix {
class CPipeIOCancellationToken;
}  // namespace posix

namespace kavorrpc {

// How a CTcpThread starts its POSIX thread: the creation with default attributes (its result is
// pthread_create's) and the pause between attempts. The default is the real pair; tests give a
// creation that fails.
struct tcp_thread_calls_t {
    std::function<int(pthread_t* handle, void* (*entry)(void*), void* argument)> create;
    std::function<void(int32_t ms)> sleep_ms;
};
tcp_thread_calls_t default_tcp_thread_calls();

class CTcpThread {
public:
    // The thread's body; its result is the thread's exit value, which nobody reads.
    using procedure_t = std::function<int(void*)>;

    // Attempts of the thread creation while it fails with EAGAIN, and the pause after each.
    static constexpr int kStartAttempts = 3;
    static constexpr int32_t kStartRetryPauseMs = 500;

    // Not running, descriptor -1, a new cancellation token; no thread yet. `name` is the role
    // under which the thread registers with the thread-state monitor (the calling thread its
    // parent), its name in the process list and the prefix of the wait lines.
    explicit CTcpThread(std::string name, tcp_thread_calls_t calls = default_tcp_thread_calls());
    ~CTcpThread();
    CTcpThread(const CTcpThread&) = delete;
    CTcpThread& operator=(const CTcpThread&) = delete;

    // Starts the thread on `procedure` with `argument` (once); returns when it is created. An
    // EAGAIN is retried after 500 ms, up to three attempts; the third raises posix::errno_exc_t
    // "Can't start TCP thread" (EAGAIN). Another error: exc::runtime_exc_t "Could not create
    // thread in CTcpThread::InitProc. Error: [<error>]". The running flag is set from the call on,
    // so a Join right after it waits for the procedure.
    void InitProc(procedure_t procedure, void* argument);
    // Before InitProc: every record the thread writes, its start and end lines included, is held
    // by `held` (logging::hold_records_scope_t) for the thread's life.
    void HoldRecords(boost::shared_ptr<logging::held_records_t> held);
    // Waits for the thread to end (pthread_join), without time-out; nothing when it was never
    // started or is joined already. A failed join: exc::runtime_exc_t "pthread_joint error in
    // CTcpThread::Join [<error>]".
    void JoinInfinite();
    // Waits until the procedure has returned or `ms` have passed (then the warning "Join on stop
    // condition timed out."); does not join the POSIX thread.
    void Join(uint32_t ms);
    // Cancels the token: every present and later wait of the thread raises
    // exc::CCloseTCPConnection. Any thread, any number of times.
    void Cancel();

    bool IsRunning() const;
    void SetRunning(bool running);

    // The socket's descriptor becomes the one the waits watch; the socket stays the caller's.
    void SetSocket(api::CSocketIP& socket);
    void SetSocket(api::CSocketIP* socket);
    void SetSocket(const boost::shared_ptr<api::CSocketIP>& socket);
    // SetSocket, then the descriptor in blocking mode (FIONBIO 0 through the socket's Ioctl); a
    // failure gets the trace line "Failed to disable non-blocking mode for socket.".
    void SetBlockingSocket(api::CSocketIP& socket);

    // True when the descriptor is ready for `events` within `timeout_ms` (negative: no limit),
    // false when the time passed; a poll interrupted by a signal goes on with the time left.
    // exc::CCloseTCPConnection when cancelled or when the socket reports POLLERR, POLLHUP or
    // POLLNVAL; another poll failure exc::runtime_exc_t "<name>: poll failed with errno <errno>".
    bool Poll(int timeout_ms, short events);
    bool WaitReadable(int timeout_ms);
    bool WaitWritable(int timeout_ms);
    // Waits `ms` on the cancellation token alone; exc::CCloseTCPConnection when cancelled before
    // or meanwhile.
    void Pause(int ms);

    const std::string& GetName() const { return name_; }
    int GetDescriptor() const { return descriptor_.load(); }
    const boost::shared_ptr<posix::CPipeIOCancellationToken>& GetCancellationToken() const { return token_; }

private:
    static void* AdaptorProc(void* self);
    [[noreturn]] void ThrowClosed(const char* why) const;

    const std::string name_;
    const uint64_t creator_thread_id_;
    const tcp_thread_calls_t calls_;
    procedure_t procedure_;
    void* argument_ = nullptr;
    boost::shared_ptr<logging::held_records_t> held_;  // set before the thread starts
    mutable std::mutex mutex_;
    std::condition_variable ended_;  // the procedure returned; with mutex_
    bool running_ = false;           // guarded by mutex_
    pthread_t handle_{};
    bool started_ = false;  // the owner's thread only
    bool joined_ = false;   // the owner's thread only
    std::atomic<int> descriptor_{-1};
    const boost::shared_ptr<posix::CPipeIOCancellationToken> token_;
};

}  // namespace kavorrpc
