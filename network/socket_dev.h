// io::socket_dev_t: the byte device over one connected TCP socket of Boost.Asio, used
// synchronously. Every kRPC connection over TCP travels over one:
//
//   auto dev = io::socket_dev_t::Connect(context, endpoints, reached, io::net::kConcurrentConnect);
//   io::socket_dev_t::SetNoDelay(dev->GetSocket(), false);   // TCP_NODELAY on
//   dev->write(request, size);                               // the whole buffer or an exception
//   dev->read(answer, size);                                 // the whole buffer, or (size_t)-1
//
// A read fills the whole buffer. It waits for data in steps of 1000 ms so that a local close
// ends the wait: a read on a device closed before data came returns the closed marker (size_t)-1
// after at most one step. The socket itself is never made non-blocking.
//
// Failures, with the trace events that the layers above read (exc::trace_info_t):
//   the peer closed the connection        "Connection closed by client."              1, 6, 5
//   any other read failure                "Cannot read data from the socket. Requested data
//                                          size: [<n>]." on the Boost system error    1, 6
//   any write failure                     "Cannot write data to the socket. Data size: [<n>]."
//                                          on posix::errno_exc_t (EBADF after close)  1, 6
//   no socket (after ReleaseSocket)       "Socket has already been closed." under the same lines
// A failed read or write leaves the device usable; the counters survive every failure.
//
// Close shuts the connection down in both directions first, which ends at once a read or write
// blocked in another thread (a plain close of the descriptor would not wake it), then waits until
// no read or write is inside a system call on the descriptor and only then closes it, so no
// thread can act on a descriptor number the process has handed out again.
//
// Threads: one may read while another writes, and any thread may close (also while a read
// waits), and any thread may read the counters; two concurrent reads, or two concurrent writes,
// are not supported. Performance events
// 5377 to 5405 (socket_perf_events.h) are written when the performance log had them enabled at
// construction.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/streams/io_dev.h"
#include "network/endpoint_connect.h"
#include "network/network_endpoint.h"
#include "network/socket_perf_events.h"

namespace io {

class socket_dev_t : public io_dev_t, public closeable_dev_t {
public:
    using socket_ptr_t = boost::shared_ptr<boost::asio::ip::tcp::socket>;
    using context_ptr_t = boost::shared_ptr<boost::asio::io_context>;

    // The read's closed marker.
    static constexpr uint64_t kClosed = static_cast<uint64_t>(-1);

    // Takes both references; counters 0.
    socket_dev_t(socket_ptr_t socket, context_ptr_t context);
    // A socket on `context` for the descriptor's family (net::GetSocketFamily: IPv4 for
    // AF_INET, IPv6 otherwise) that owns and closes the descriptor from then on. A failing
    // assign is Boost's system error "assign"; the descriptor then stays the caller's.
    socket_dev_t(int descriptor, context_ptr_t context);
    // A new, unopened socket on the context (no reference kept / the reference kept); useful
    // once something connects it through GetSocket.
    explicit socket_dev_t(boost::asio::io_context& context);
    explicit socket_dev_t(context_ptr_t context);
    // Closes as close does (without its log line); a failure is logged as "Failed to close
    // socket." and not passed on. The socket goes before the io_context reference.
    ~socket_dev_t() override;
    socket_dev_t(const socket_dev_t&) = delete;
    socket_dev_t& operator=(const socket_dev_t&) = delete;

    // A new device over the socket that the connect operation (endpoint_connect.h) returned,
    // with the context reference; the connect's failures pass unchanged.
    // One endpoint from host and port: net::ConnectEndpoint without availability cache.
    static boost::shared_ptr<socket_dev_t> Connect(const context_ptr_t& context, const std::string& host,
                                                   int port);
    // net::Connect with `options` and without / with an availability cache.
    static boost::shared_ptr<socket_dev_t> Connect(const context_ptr_t& context,
                                                   const std::vector<net::CNetworkEndpoint>& endpoints,
                                                   net::CNetworkEndpoint& reached, uint8_t options);
    static boost::shared_ptr<socket_dev_t> Connect(const context_ptr_t& context,
                                                   const std::vector<net::CNetworkEndpoint>& endpoints,
                                                   net::CNetworkEndpoint& reached);
    static boost::shared_ptr<socket_dev_t> Connect(const context_ptr_t& context,
                                                   const std::vector<net::CNetworkEndpoint>& endpoints,
                                                   net::CNetworkEndpoint& reached, uint8_t options,
                                                   const net::ip_availability_cache_ptr_t& cache);
    // The hosts with one port (net::MakeEndpoints), options 0; `reached_host` is the host text of
    // the endpoint that connected.
    static boost::shared_ptr<socket_dev_t> Connect(const context_ptr_t& context,
                                                   const std::vector<std::string>& hosts, int port,
                                                   std::string& reached_host);

    // The whole buffer; kClosed when the device was closed locally before data came; raises on
    // every failure (see above).
    uint64_t read(void* buffer, uint64_t size) override;
    // The read's core for the graceful shutdown (shutdownable_socket.h): transfer errors are put
    // into `error` and raised only with `raise`; other failures (no socket, a failing poll) are
    // always raised. With `max_wait_ms` of 0 or more the wait ends after that long (kClosed) and
    // the transfer is one receive of what has arrived, so the call never blocks longer than that.
    uint64_t read(void* buffer, uint64_t size, boost::system::error_code& error, bool raise,
                  int max_wait_ms = -1);
    // The whole buffer, or an exception.
    uint64_t write(const void* buffer, uint64_t size) override;
    // The message "Closing socket device." on the general section, then the shutdown and close
    // described above. A closed socket: nothing more (a second close is harmless). A failure to
    // close the descriptor is Boost's system error "close". The socket object stays: later reads
    // give kClosed after one wait step, later writes fail with EBADF.
    void close() override;
    // close after SO_LINGER 0: the peer gets a reset, not an orderly end; for a connection given
    // up on. Any thread, like close; a failure to set the option is ignored (close still runs).
    void abort();

    // A copy of the socket reference; after ReleaseSocket exc::runtime_exc_t "Cannot retrieve a
    // reference to internal socket: socket has already been closed".
    socket_ptr_t GetSocket() const;
    // Drops the device's reference (the socket closes when its last holder lets go); from then on
    // read, write and GetSocket raise.
    void ReleaseSocket();
    // The bytes written and read so far; any thread.
    void GetTransferredBytes(uint64_t& bytes_written, uint64_t& bytes_read) const;
    // The peer's / the local address in Boost.Asio's endpoint form ("127.0.0.1:6960",
    // "[::1]:6960", a scope inside the brackets); Boost system errors "remote_endpoint" /
    // "local_endpoint".
    std::string GetRemoteEndpoint() const;
    std::string GetLocalEndpoint() const;

    // TCP_NODELAY 1 when `delay` is false, 0 when true. SetNoDelay writes a failure (the
    // posix::errno_exc_t "setsockopt failed to set TCP_NODELAY.") as a warning on the general
    // section and returns; SetNoDelayStrict raises it.
    static void SetNoDelay(const socket_ptr_t& socket, bool delay);
    static void SetNoDelayStrict(const socket_ptr_t& socket, bool delay);

private:
    class operation_t;

    // Shutdown, the wait for the operations inside system calls, the close; the events.
    void close_socket(const socket_ptr_t& socket);
    // Counts the transfer in with the workload monitor (then `began`) and logs its pre event;
    // the socket's descriptor.
    int begin_transfer(bool reading, boost::asio::ip::tcp::socket& socket, uint64_t size, bool& began) const;
    [[noreturn]] void raise_failure(const std::exception& e, bool reading, uint64_t size,
                                    const socket_ptr_t& socket, bool began, uint64_t transferred);
    void log_event(uint32_t id, int32_t descriptor) const;

    mutable boost::mutex guard_;      // the socket reference and the operation count
    boost::condition_variable idle_;  // the operation count dropped to 0
    socket_ptr_t socket_;
    context_ptr_t context_;
    int operations_ = 0;  // reads and writes that may be inside a system call on the descriptor
    // Read by any thread (GetTransferredBytes), written by the transfers.
    std::atomic<uint64_t> bytes_written_{0};
    std::atomic<uint64_t> bytes_read_{0};
    const net::SSocketPerfEventFlags perf_enabled_;
    std::atomic<bool> closing_{false};
};

}  // namespace io
