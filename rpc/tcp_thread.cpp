/*
 * Runs a procedure on its own pthread and gives it socket waits that a cancel can interrupt.
 * InitProc starts AdaptorProc, which calls the procedure, logs a standard exception that escapes
 * it, then clears running_ and wakes Join. Cancel signals a token whose pipe is polled beside the
 * socket, so WaitReadable, WaitWritable and Pause end by throwing, which unwinds the procedure.
 * Join waits for the running flag for a limited time; JoinInfinite reaps the pthread itself, and
 * the object must live until then.
 */
#include "rpc/tcp_thread.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/close_tcp_connection.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/held_records.h"
#include "CommonLib/logging/thread_state_guard.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/thread.h"
#include "network/net_section.h"
#include "network/pipe_io_cancellation_token.h"
#include "network/socket_ip.h"

namespace kavorrpc {

namespace {

// The token's pipe reports the cancel as readable, and as closed once its write end is gone.
constexpr short kTokenEvents = POLLIN | POLLERR | POLLHUP | POLLNVAL;
// poll reports these three whether or not they were requested, so they need not be in the events
// passed in.
constexpr short kSocketClosedEvents = POLLERR | POLLHUP | POLLNVAL;

}  // namespace

tcp_thread_calls_t default_tcp_thread_calls() {
    tcp_thread_calls_t calls;
    calls.create = [](pthread_t* handle, void* (*entry)(void*), void* argument) {
        return ::pthread_create(handle, nullptr, entry, argument);
    };
    calls.sleep_ms = &synch::sleep_ms;
    return calls;
}

CTcpThread::CTcpThread(std::string name, tcp_thread_calls_t calls)
    : name_(std::move(name)),
      creator_thread_id_(util::get_current_thread_id()),
      calls_(std::move(calls)),
      token_(boost::make_shared<posix::CPipeIOCancellationToken>()) {}

CTcpThread::~CTcpThread() {
    if (started_ && !joined_) {
        // The procedure runs on this object: it must not outlive it.
        try {
            Cancel();
            JoinInfinite();
        } catch (const std::exception& e) {
            // Logged and not passed on, since an exception leaving a destructor would terminate
            // the process.
            io::net::net_section().error_with_exception("At ~CTcpThread", e);
        }
    }
}

void CTcpThread::InitProc(procedure_t procedure, void* argument) {
    procedure_ = std::move(procedure);
    argument_ = argument;
    // Set before the thread exists: a Join right after the start would otherwise see the flag
    // false and return while the procedure is about to run.
    SetRunning(true);
    int result = 0;
    for (int attempt = 1;; ++attempt) {
        result = calls_.create(&handle_, &CTcpThread::AdaptorProc, this);
        // pthread_create returns its error code and does not set errno. EAGAIN, a shortage of
        // resources or threads, may pass and is retried; other errors fail at once.
        if (result != EAGAIN) {
            break;
        }
        calls_.sleep_ms(kStartRetryPauseMs);
        if (attempt == kStartAttempts) {
            SetRunning(false);
            throw posix::errno_exc_t("Can't start TCP thread", EAGAIN);
        }
    }
    if (result != 0) {
        // Cleared on failure, or Join would wait its whole time for a thread that was never made.
        SetRunning(false);
        throw exc::runtime_exc_t("Could not create thread in CTcpThread::InitProc. Error: [%1]", result);
    }
    started_ = true;
}

void* CTcpThread::AdaptorProc(void* self) {
    auto* const thread = static_cast<CTcpThread*>(self);
    if (thread == nullptr) {
        io::net::net_section().error("Wrong parameter in CTcpThread::AdaptorProc");
        return nullptr;
    }
    thread->SetRunning(true);
    synch::set_current_thread_name(thread->name_);
    // Placed outside the try so that it is still in force when the handler below writes its error
    // line.
    const logging::hold_records_scope_t held(thread->held_);
    try {
        monitoring::CThreadStateGuard guard(thread->name_, thread->creator_thread_id_);
        thread->procedure_(thread->argument_);
    } catch (const std::exception& e) {
        io::net::net_section().error("Error in CTcpThread::AdapterProc: %1", e.what());
    }
    {
        std::lock_guard<std::mutex> lock(thread->mutex_);
        // Changed under the mutex so that a Join between testing the flag and going to sleep
        // cannot miss the notification.
        thread->running_ = false;
    }
    thread->ended_.notify_all();
    return nullptr;
}

void CTcpThread::HoldRecords(boost::shared_ptr<logging::held_records_t> held) {
    // Has to be called before InitProc, because the new thread reads this pointer as it starts.
    held_ = std::move(held);
}

void CTcpThread::JoinInfinite() {
    // Joining a pthread twice is undefined, and without a start the handle holds no thread; both
    // cases return quietly.
    if (!started_ || joined_) {
        return;
    }
    const int result = ::pthread_join(handle_, nullptr);
    if (result != 0) {
        throw exc::runtime_exc_t("pthread_joint error in CTcpThread::Join [%1]", result);
    }
    joined_ = true;
}

void CTcpThread::Join(uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A timeout is only logged, so a caller that needs to know the outcome asks IsRunning
    // afterwards. The pthread still has to be reaped by JoinInfinite.
    if (!ended_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !running_; })) {
        io::net::net_section().warning("Join on stop condition timed out.");
    }
}

void CTcpThread::Cancel() {
    // Only a signal: the procedure goes on until it next checks or waits on the token.
    token_->Cancel();
}

bool CTcpThread::IsRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

void CTcpThread::SetRunning(bool running) {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = running;
}

void CTcpThread::SetSocket(api::CSocketIP& socket) {
    // Stores the number without a share in the socket, so the caller keeps the socket open while
    // waits use it.
    descriptor_ = socket.descriptor();
}

void CTcpThread::SetSocket(api::CSocketIP* socket) {
    // poll skips a negative descriptor, so with no socket a wait ends only by cancel, timeout or a
    // poll failure.
    descriptor_ = socket == nullptr ? -1 : socket->descriptor();
}

void CTcpThread::SetSocket(const boost::shared_ptr<api::CSocketIP>& socket) {
    SetSocket(socket.get());
}

void CTcpThread::SetBlockingSocket(api::CSocketIP& socket) {
    SetSocket(socket);
    try {
        int non_blocking = 0;
        // FIONBIO with a zero argument switches the socket to blocking mode.
        socket.Ioctl(FIONBIO, &non_blocking);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to disable non-blocking mode for socket.", e);
    }
}

bool CTcpThread::Poll(int timeout_ms, short events) {
    if (token_->IsCancelled()) {
        ThrowClosed("cancelled.");
    }
    const uint32_t start = util::get_tick_count();
    pollfd entries[2] = {{descriptor_.load(), events, 0}, {token_->GetReadDescriptor(), POLLIN, 0}};
    int result = ::poll(entries, 2, timeout_ms);
    while (result < 0) {
        const int error = errno;
        if (error != EINTR && error != EAGAIN) {
            throw exc::runtime_exc_t("%1: poll failed with errno %2", name_, error);
        }
        int remaining = -1;
        if (timeout_ms >= 0) {
            // The unsigned subtraction survives a wrap of the 32-bit tick counter: from 4294967000
            // to 204 gives 500 elapsed, so a timeout of 2000 has 1500 left. A negative timeout
            // skips this and keeps waiting without limit.
            const int64_t left = static_cast<int64_t>(timeout_ms) -
                                 static_cast<int64_t>(static_cast<uint32_t>(util::get_tick_count() - start));
            if (left <= 0) {
                return false;
            }
            remaining = static_cast<int>(left);
        }
        result = ::poll(entries, 2, remaining);
    }
    if (result == 0) {
        return false;
    }
    // Tested before the socket, so a cancel is the reason logged when both are ready.
    if ((entries[1].revents & kTokenEvents) != 0) {
        ThrowClosed("cancelled.");
    }
    if ((entries[0].revents & kSocketClosedEvents) != 0) {
        ThrowClosed("connection closed.");
    }
    return true;
}

bool CTcpThread::WaitReadable(int timeout_ms) {
    return Poll(timeout_ms, POLLIN);
}

bool CTcpThread::WaitWritable(int timeout_ms) {
    return Poll(timeout_ms, POLLOUT);
}

void CTcpThread::Pause(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (token_->IsCancelled()) {
            ThrowClosed("cancelled.");
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            return;
        }
        pollfd entry{token_->GetReadDescriptor(), POLLIN, 0};
        const int result = ::poll(&entry, 1, static_cast<int>(left));
        if (result < 0 && errno != EINTR && errno != EAGAIN) {
            throw exc::runtime_exc_t("%1: poll failed with errno %2", name_, errno);
        }
        // The token is the one descriptor polled, so any event on it means cancel.
        if (result > 0) {
            ThrowClosed("cancelled.");
        }
    }
}

void CTcpThread::ThrowClosed(const char* why) const {
    // The reason reaches only the log: a cancel and a closed connection raise the same exception
    // type.
    io::net::net_section().verbose("%1: %2", name_, why);
    throw exc::CCloseTCPConnection();
}

}  // namespace kavorrpc
