// synch::Thread: a named worker thread that runs a callable once and keeps its outcome in an
// embedded completion port. A start that fails does not throw: the failure is stored and
// comes back from Join:
//
//   synch::Thread connect([&] { channel->Connect(); }, "Hqs connect");
//   if (!connect.Join(30000)) ...        // still running after 30 s
//   // Join rethrows the error the callable ended with
//
// The body runs the callable inside a scoped trace "Thread [name]." on the "cli" section.
// Unlike synch::thread_t (thread.h) it does not register with the thread-state monitor or
// the stop-event registry and does not link its context to its creator's. A Boost
// interruption (Interrupt) ends the callable without storing an error.
//
// Thread-safety: one thread owns the object; Join, IsRunning and the error accessors may be
// called while the worker runs. Not copyable.
#pragma once

#include <memory>
#include <string>

#include <pthread.h>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/thread/thread.hpp>

#include "CommonLib/threads/completion_port.h"

namespace synch {

class Thread : private boost::noncopyable {
public:
    // Starts the thread; `name` "" becomes "<Unnamed Thread>". When starting fails, stores the
    // failure with the trace line "Thread [%1]: Cant start thread [%2]." (the calling thread's
    // id and the name), logs that line and the failure as errors on the general section and
    // keeps no thread. Never throws for a failed start.
    Thread(boost::function<void()> callable, const std::string& name);
    // Joins a joinable thread. A stored error (or a failed join) is logged as the errors
    // "Thread [%1] crashed when trying join." and the error's text, and swallowed; the
    // thread is joined all the same unless the destructor runs on it. Never throws.
    ~Thread();

    // Rethrows the stored error; then exc::runtime_exc_t "No thread was started." without a
    // thread; Boost's "boost thread: trying joining itself" from the thread itself; otherwise
    // joins without limit.
    void Join();
    // As Join, but joins until `timeout_ms` has passed on the monotonic clock (negative: no
    // limit, then true): true when joined, false when still running or not joinable.
    bool Join(int timeout_ms);

    bool HasError() { return port_.has_error(); }
    std::string GetErrorDescription() { return port_.get_error_description(); }
    void RethrowError() { port_.rethrow_error(); }
    const std::string& GetName() const { return name_; }
    // The POSIX handle, after rethrowing a stored error.
    pthread_t GetId();
    bool IsJoinable() const;
    void Detach();
    // Requests a Boost interruption of the worker.
    void Interrupt();
    // False when an error is stored, when there is no thread or when it has been joined
    // already; otherwise a join that does not wait: false once the thread ended (it is then
    // joined), true while it runs. Called from the worker itself it raises Boost's self-join
    // error.
    bool IsRunning();

private:
    void Run(const boost::function<void()>& callable, const std::string& name);
    // Rethrows a stored error, then "No thread was started." without a thread.
    void CheckJoinable();

    std::unique_ptr<boost::thread> thread_;
    std::string name_;
    completion_port_t port_;
};

}  // namespace synch
