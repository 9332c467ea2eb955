// posix::CUnixSocketStream: one unix-domain stream socket tied to a socket file path. A stream
// binds and listens on the path and accepts clients (each accepted client is a stream of its
// own), or connects to the path; connected streams read and write whole buffers with
// time-outs. Every wait polls the socket together with the stream's close signal
// (pipe_close_signal.h), so Close from any thread ends every pending wait at once.
//
//   auto listener = std::make_unique<posix::CUnixSocketStream>(path);
//   listener->Bind();                                   // the file appears, mode 0600
//   listener->Listen(-1);
//   std::unique_ptr<posix::CUnixSocketStream> client = listener->Accept(5000);
//   client->Read(buffer, 16, 0);                        // 16, or 0 when the stream ended first
//
// The socket file that Bind created is removed by a shared CCleaner when the last stream that
// shares it goes: the listener and every stream accepted from it.
//
// Time-outs are milliseconds on the monotonic clock unless a call says seconds; 0 given to Read,
// Write, Accept or the factories means kUnixSocketInfiniteTimeoutMs (21 days), 0 given to
// ConnectWithTimeout means no limit. Failures are exceptions: posix::errno_exc_t for system
// calls, exc::runtime_exc_t for logical failures, each public operation adding its context trace
// line with the path ("Failed to read data from socket [<path>]" and so on). Log lines go to the
// general section.
//
// Thread-safety: any number of threads may read, write, wait and query at once (shared lock);
// Bind, Listen, Accept, the connects, Close and SetRemoveFileOnClose take the lock exclusively,
// Accept and ConnectWithTimeout for their whole wait. Close signals before it takes the lock, so
// it ends a pending Accept, Read, Write or wait; the retry loop of ConnectWithTimeout does not
// look at the close signal, so a Close during it waits until the connect ends.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "network/pipe_close_signal.h"

namespace posix {

// What a socket wait found.
enum class SocketWaitResult {
    Ready = 0,   // the requested event is there
    Closed = 1,  // the stream's close signal is set
    Failed = 2,  // error or hang-up on the socket
    Again = 3,   // interrupted, or no event on the socket: the caller loops
};

// What a time-out of 0 stands for: 21 days.
constexpr uint32_t kUnixSocketInfiniteTimeoutMs = 1814400000;

class CUnixSocketStream {
public:
    // Removes the socket file when the last stream sharing it goes, unless told not to.
    class CCleaner {
    public:
        explicit CCleaner(const std::string& path) : path_(path) {}
        // With the remove flag set, unlinks the path; a failure is logged as the warning
        // "Failed to remove socket file [%1]: %2 (%3)" (path, system error text, errno).
        ~CCleaner();
        CCleaner(const CCleaner&) = delete;
        CCleaner& operator=(const CCleaner&) = delete;

        void SetRemoveFlag(bool remove) { remove_ = remove; }
        bool GetRemoveFlag() const { return remove_; }
        const std::string& GetPath() const { return path_; }

    private:
        const std::string path_;
        std::atomic<bool> remove_{true};
    };

    // No socket yet (descriptor -1), no cleaner.
    explicit CUnixSocketStream(const std::string& path);
    // Adopts a connected descriptor and a share of its listener's cleaner (may be empty).
    CUnixSocketStream(const std::string& path, int descriptor, boost::shared_ptr<CCleaner> cleaner);
    // Close (a failure is logged as the warning "Failed to close file socket stream [%1]" with the
    // exception), then lets go of the cleaner share, then closes the close signal. Never throws.
    ~CUnixSocketStream();
    CUnixSocketStream(const CUnixSocketStream&) = delete;
    CUnixSocketStream& operator=(const CUnixSocketStream&) = delete;

    // Creates the socket file: refuses an existing path ("Socket file already exists"; the file
    // is left alone), creates the missing directories, creates the socket, narrows its mode to
    // 0600 and binds it, so the file never exists with a wider mode whatever the umask; a path
    // of more than 107 bytes fails with "File path [%1] is too long". Makes a new cleaner for
    // the path. Context line "Failed to bind socket: [%1]".
    void Bind();
    // listen(backlog; -1 means 128). "Socket should be bound before listening" without a
    // socket; posix::errno_exc_t "Listen operation failed". Context "Failed to listen: [%1]".
    void Listen(int backlog);
    // Waits for a client (0: 21 days) and returns its stream, owned by the caller: the same path,
    // a non-blocking descriptor and a share of this stream's cleaner. Logs "Waiting for a client
    // to connect, socket file: [%1]", "Accepting a client at [%1]" and "A new client has
    // connected to [%1]". Failures: "Unable to accept a client: socket is not listening",
    // "Interrupted by user" when the stream is closed meanwhile, "Timed out", posix::errno_exc_t
    // "Accept operation ended with error". Context "Failed to accept local connection from
    // client: [%1]".
    std::unique_ptr<CUnixSocketStream> Accept(uint32_t timeout_ms);
    // One blocking connect; the connected socket is then made non-blocking. Logs "Connecting to
    // [%1]" and "Connected to [%1]". posix::errno_exc_t "Failed to create socket for local
    // connection" or "Failed to call connect".
    void Connect();
    // Connects, trying again every 10 ms while the file is missing (ENOENT), the listener's
    // queue is full (EAGAIN) or nobody listens (ECONNREFUSED), so a client may start before its
    // server. Fails with "Timed out" once `timeout_ms` has passed (0: no limit), with "Connection
    // has been interrupted by user" when a pending connect's wait sees the stream closed, and with
    // posix::errno_exc_t "Failed to connect to peer" for any other error. Context "Failed to
    // connect to local server: [%1]".
    void ConnectWithTimeout(uint32_t timeout_ms);

    // Transfers exactly `size` bytes within `timeout_sec` seconds (0: 21 days). Returns `size`,
    // or 0 when the stream ended first (peer closed, close signal, hang-up, no socket); bytes
    // that came before such an end are not reported. "Timed out" when the time passes.
    // Read: posix::errno_exc_t "Failed while reading data from socket", context "Failed to read
    // data from socket [%1]". Write sends with MSG_NOSIGNAL, so a gone peer gives 0 and no
    // SIGPIPE: "Wrote zero bytes to socket", posix::errno_exc_t "Failed while writing data to
    // socket", context "Failed to write data to socket [%1]".
    size_t Read(void* buffer, size_t size, uint32_t timeout_sec);
    size_t Write(const void* buffer, size_t size, uint32_t timeout_sec);

    // Polls `descriptor` for `events` beside the close signal for at most `timeout_ms` (taken as
    // it is: 0 polls once without waiting). "Timed out" when nothing came; posix::errno_exc_t
    // "Failed while waiting for socket to be ready" for a failed poll other than EINTR/EAGAIN;
    // "Unexpected event type: %1 (expected type is %2)" for other returned events (POLLNVAL of a
    // closed descriptor). Takes no lock.
    SocketWaitResult WaitForEvent(int descriptor, short events, uint32_t timeout_ms);
    // WaitForEvent on the stream's socket for input / output with 21 days, under the shared lock.
    SocketWaitResult WaitReadable();
    SocketWaitResult WaitWritable();

    // Signals the close signal, then under the exclusive lock closes the socket; a failed close
    // is only logged as the warning "Failed to close socket [%1]: %2 (%3)". The stream stays
    // closed: later waits return Closed, Read and Write 0. A second Close only writes another
    // byte to the close signal.
    void Close();

    // The descriptor; "Connection has been closed" when there is none.
    int GetDescriptor() const;
    // SO_RCVBUF / SO_SNDBUF. "Connection has been closed", posix::errno_exc_t "Failed to get
    // socket buffer size"; context "Failed to get socket input buffer size [%1]" / "... output
    // ...".
    int GetInputBufferSize();
    int GetOutputBufferSize();
    bool IsCloseSignalled() const { return close_signal_.IsSignalled(); }
    const std::string& GetPath() const { return path_; }

    // chmod of the socket file to 0666 / 0660 / 0600 (posix::set_file_mode).
    void AllowAllUsers();
    void AllowOwnerAndGroup();
    void AllowOwnerOnly();
    // Whether the socket file goes with the last stream sharing the cleaner (set on every
    // stream that shares it). Nothing without a cleaner.
    void SetRemoveFileOnClose(bool remove);

private:
    // One step of a transfer on `descriptor` after a wait that was not Again, `done` bytes in:
    // the bytes it moved (0 for none this time), or kTransferEnded when the stream ended.
    using transfer_step_t = std::function<ssize_t(int descriptor, SocketWaitResult ready, size_t done)>;
    static constexpr ssize_t kTransferEnded = -1;

    // The loop Read and Write share: under the shared lock, waits for `events` within
    // `timeout_sec` seconds (0: 21 days) and runs `step` until `size` bytes have moved (returns
    // `size`) or the stream ended (returns 0; also when there is no socket).
    size_t Transfer(size_t size, uint32_t timeout_sec, short events, const transfer_step_t& step);
    int GetBufferSize(int option, const char* context);

    const std::string path_;
    std::atomic<int> descriptor_{-1};  // changed under the exclusive lock_
    CPipeCloseSignal close_signal_;
    std::shared_mutex lock_;
    boost::shared_ptr<CCleaner> cleaner_;  // guarded by lock_
};

// A stream connected to `path` with ConnectWithTimeout(timeout_ms).
std::unique_ptr<CUnixSocketStream> CreateClientUnixSocketStream(const std::string& path, uint32_t timeout_ms);
// Binds `path` (mode 0600), listens with a backlog of 128, accepts one client within `timeout_ms`
// (0: 21 days) and returns it; the listener is closed on return, while the socket file lives on
// with the accepted stream.
std::unique_ptr<CUnixSocketStream> CreateServerUnixSocketStream(const std::string& path, uint32_t timeout_ms);
// The same, telling `listening` the listener once it listens and nullptr before it goes (on
// return and on failure), so that another thread may Close it meanwhile and end the wait (the
// owner of a connection that is being stopped); `listening` must not throw.
using unix_socket_listening_t = std::function<void(CUnixSocketStream* listener)>;
std::unique_ptr<CUnixSocketStream> CreateServerUnixSocketStream(const std::string& path, uint32_t timeout_ms,
                                                                const unix_socket_listening_t& listening);

// The AF_UNIX address of `path`, zero-filled behind it; bind and connect are always given its
// whole size (110). A path of more than 107 bytes: exc::runtime_exc_t "File path [%1] is too long".
sockaddr_un MakeUnixSocketAddress(const std::string& path);
// Adds O_NONBLOCK. posix::errno_exc_t "Failed to get socket flags" / "Failed to set socket flags".
void SetDescriptorNonBlocking(int descriptor);
// close(); a failure is logged as the warning "Unable to close socket: %1" (system error text).
void CloseSocketQuietly(int descriptor) noexcept;

}  // namespace posix
