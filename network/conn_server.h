// io::CConnServer: a small, transport-neutral connection server. One thread ("Connection server
// thread") takes connections from a connection source, an IAccepter, and each accepted
// connection is served by the caller's handler on a thread of its own ("Connection server
// handler"); the device is closed when the handler returns.
//
//   io::CConnServer server(std::make_unique<posix::CUnixSocketAccepter>(path),
//                          [](boost::shared_ptr<io::io_dev_t> dev) { serve(*dev); });
//   ...
//   server.Stop();   // accepter stopped (open devices closed), server thread and workers joined
//
// Any accept failure ends the accepting for good (IsRunning turns false); it is logged as the
// error "Failed to accept connection" unless the server is stopping. A handler's failure is
// logged as "Failed to handle server connection" and stays in its worker. Log lines go to the
// general section.
//
// Thread-safety: Stop, SetStopTimeout and IsRunning are for the owning thread; the worker list
// is changed by the server thread while it runs and by Stop and the destructor only once it has
// ended. Not copyable; a stopped server is not started again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev.h"
#include "CommonLib/threads/thread.h"

namespace io {

class CConnServer {
public:
    // Serves one connection; may be empty (each connection is then closed at once).
    using Handler = std::function<void(boost::shared_ptr<io_dev_t>)>;

    // A connection source.
    class IAccepter {
    public:
        // Blocks until one connection is there, calls `on_device` with its device and returns.
        // Throws when it cannot accept.
        virtual void Accept(const std::function<void(boost::shared_ptr<io_dev_t>)>& on_device) = 0;
        // Makes a pending and every later Accept fail and closes the devices handed out.
        virtual void Stop() = 0;
        virtual ~IAccepter() = default;
    };

    // One accepted connection and the thread that serves it.
    class CWorker {
    public:
        // Starts the thread "Connection server handler" running Run.
        CWorker(boost::shared_ptr<io_dev_t> device, Handler handler, uint32_t stop_timeout_ms);
        // Joins the thread within the stop time-out (a failure is logged as the error "Failed to
        // stop connection server worker in %1 ms" with the exception), then waits for it without
        // limit, then releases the handler and closes the device quietly. Never throws.
        ~CWorker();
        CWorker(const CWorker&) = delete;
        CWorker& operator=(const CWorker&) = delete;

        bool IsRunning() const { return thread_ && thread_->is_running(); }

    private:
        // The thread body: the handler, then io::close_dev of the device.
        void Run();

        boost::shared_ptr<io_dev_t> device_;        // the handler's, closed by Run
        boost::shared_ptr<io_dev_t> close_device_;  // closed by the destructor
        Handler handler_;
        const uint32_t stop_timeout_ms_;
        boost::shared_ptr<synch::thread_t> thread_;
    };

    // Takes the accepter over, copies the handler, sets the stop time-out to 10000 ms and Starts.
    CConnServer(std::unique_ptr<IAccepter> accepter, Handler handler);
    // As Stop, but a failure of the accepter's Stop or of the join is logged as the warning
    // "Unable to stop connection server" with the exception; it then waits for the server
    // thread without limit before the workers go. Never throws.
    ~CConnServer();
    CConnServer(const CConnServer&) = delete;
    CConnServer& operator=(const CConnServer&) = delete;

    // Inside the trace "Starting connection server." starts the server thread running
    // RunServer. Without an accepter: exc::runtime_exc_t "Connection accepter cannot be null".
    void Start();
    // Sets the stopping flag, stops the accepter, joins the server thread within the stop
    // time-out, then destroys every worker (each joined within the stop time-out, then waited
    // for). A join failure propagates and leaves the workers in place.
    void Stop();
    // How long each join of Stop waits before it reports.
    void SetStopTimeout(uint32_t timeout_ms) { stop_timeout_ms_ = timeout_ms; }
    // True while the server thread exists and has not finished.
    bool IsRunning() const;

private:
    // The server thread's body: accepts until stopping or an accept fails.
    void RunServer();
    // Reaps finished workers, then adds one for `device` when it is not empty.
    void OnAccepted(const boost::shared_ptr<io_dev_t>& device);
    void AddWorker(const boost::shared_ptr<io_dev_t>& device);

    std::unique_ptr<IAccepter> accepter_;
    Handler handler_;
    std::vector<std::unique_ptr<CWorker>> workers_;  // in creation order; see the file comment
    uint32_t stop_timeout_ms_ = 10000;
    std::atomic<bool> stopping_{false};
    boost::shared_ptr<synch::thread_t> thread_;
};

}  // namespace io
