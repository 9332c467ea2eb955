// api::CSocketIP: the socket object of the service's TCP servers and clients. One descriptor,
// the peer's address text, an I/O time-out, a cancellation pipe that ends every wait once the
// socket is closed, and at most one traffic crypter through which the exact-size transfers go
// once the connection is switched to encryption:
//
//   auto listener = boost::make_shared<api::CSocketIP>(true);   // IPv6 dual-stack unless the
//   uint16_t port = 0;                                           // policy forbids IPv6
//   listener->BindToPortRange(6960, 6960, port);
//   listener->Listen();
//   boost::shared_ptr<api::CSocketIP> peer = listener->Accept(); // peer text "remote: ..."
//   peer->Recv(buffer, 16, 0);                                   // exactly 16 bytes, no limit
//
// Texts. A failing system call raises exc::runtime_exc_t whose text is the operation's message
// followed directly by the errno suffix " Errno error: [<errno>]." (ThrowOnSocketError,
// ThrowOnConnectError); close and shutdown raise posix::errno_exc_t. A connection closed by the
// peer, and every wait after a local Close, raise exc::CCloseTCPConnection; a receive that ran
// out of time raises exc::socket_timeout_exc_t "Socket recv operation timed out (<n> sec).".
// The "net" lines of binding go to io::net::net_section().
//
// Threads. One thread may Close while others wait or transfer: the close shuts the connection
// down and makes the cancellation pipe readable, which ends every wait and system call on the
// descriptor with exc::CCloseTCPConnection, and it closes the descriptor only once no transfer is
// inside a system call on it, so no thread can act on a descriptor number the process has handed
// out again. (That count is the one lock of the object; it is held only to count.) Reads and
// writes may run on two threads at once (one of each); the I/O time-out is one value shared by
// both. Everything else about sharing one object between threads is up to the caller. Held by
// boost::shared_ptr wherever it is shared; not copyable.
//
// Descriptors are made close-on-exec, so a socket never leaks into a program the process starts.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"
#include "network/network_endpoint.h"
#include "network/nonblocking_io_dev.h"
#include "network/sock_addr.h"
#include "network/socket_perf_events.h"
#include "network/traffic_crypter.h"

namespace crypto {
class CKeySet;
class CSslPemSet;
}  // namespace crypto

namespace posix {
class CPipe;
class posix_manual_reset_event_t;
}  // namespace posix

namespace api {

// The pause after each attempt of a bind retry, in ms.
constexpr uint32_t kRetryBindPauseMs = 10000;
// The attempts of a bind retry.
constexpr int kRetryBindAttempts = 120;

// Nothing unless `result` is -1; then performance event 5392 (the descriptor, `error`) and
// exc::runtime_exc_t `message` + " Errno error: [<error>].".
void ThrowOnSocketError(int result, int error, int descriptor, const std::string& message);
// Nothing unless `result` is -1; then, with errno read here, performance event 5398 (the
// descriptor, the suffix text) and exc::runtime_exc_t `message` + " Errno error: [<errno>].".
void ThrowOnConnectError(int result, int descriptor, const std::string& message);

// Up to kRetryBindAttempts binds of `descriptor` to `address`, attempts numbered from 0: each
// logs "Retry to bind socket: <n> out of 120..." on "net", binds, and pauses `pause_ms`, waiting
// on `cancel` when there is one (its firing ends the retry at once with that attempt's result),
// else sleeping; the pause follows every attempt, the successful one too. Returns the last
// bind's result with errno as that bind left it.
int RetryBindPort(int descriptor, const sockaddr* address, socklen_t length,
                  const boost::shared_ptr<posix::posix_manual_reset_event_t>& cancel,
                  uint32_t pause_ms = kRetryBindPauseMs);

class CSocketIP : private io::INonBlockingIoDev {
public:
    // A new TCP (tcp) or UDP socket: IPv6 (dual-stack, IPV6_V6ONLY 0) unless the network policy
    // disables IPv6, else IPv4; LEDBAT asked for when the policy enables it. Not connected, peer
    // text "n/a", time-out 0. A kernel without IPv6 (EAFNOSUPPORT) gets an IPv4 socket unless the
    // policy disables IPv4: then exc::runtime_exc_t "CSocketIP: cannot create socket. IPv6
    // sockets are not supported and other socket family is forbidden by policy". Any other
    // failure: "Cannot create socket" + errno suffix.
    explicit CSocketIP(bool tcp);
    // Adopts `descriptor` (the RPC server's session socket): IPv6 from its family (AF_INET6),
    // time-out 0; no policy check. The descriptor is the object's from then on, unless the
    // constructor fails.
    CSocketIP(int descriptor, bool connected, const std::string& peer);
    // Adopts `descriptor` under the policy, peer text "n/a": an AF_INET6 descriptor with IPv6
    // disabled raises "CSocketIP: cannot create socket. Got IPv6 handle but IPv6 is forbidden by
    // policy", an AF_INET one with IPv4 disabled "... Got IPv4 handle but IPv4 is forbidden by
    // policy"; the descriptor then stays the caller's.
    CSocketIP(int descriptor, bool connected);
    // Close; a failure is written to the log, never thrown.
    ~CSocketIP() override;
    CSocketIP(const CSocketIP&) = delete;
    CSocketIP& operator=(const CSocketIP&) = delete;

    // ---- Binding, listening, accepting ------------------------------------------------------

    // Binds to the first port of [min, max] that is free, ascending, and stores it in `bound`.
    // The address is 127.0.0.1 (::ffff:127.0.0.1 on an IPv6 socket) when `loopback_only`, else
    // the any-address. Inside a failure-only trace "Binding to port range. Min: <min>, Max:
    // <max>." on "net". With `reuse_address` SO_REUSEADDR is set first (a failure is the warning
    // "Cannot set SO_REUSEADDR option. Error: '<errno>'"). With the agent option
    // TraceBindRetries each port tried gets the verbose line "Trying to bind to port: <port>".
    // With `retry_busy_port` a failed port is first retried by RetryBindPort (with `cancel` and
    // `retry_pause_ms`). A port that stays EADDRINUSE gives way to the next; the walk ends at
    // `max` (65535 never wraps to 0). Failures: min 0 "Invalid minimal port: Port 0 is not
    // allowed to bind."; max < min "Port range is invalid. Min: <min>, Max: <max>"; another
    // errno "Cannot bind socket to specified port: <port>. Error code: <errno>"; none free
    // "Cannot bind socket to port range: [<min>:<max>].".
    void BindToPortRange(uint16_t min_port, uint16_t max_port, uint16_t& bound_port, bool retry_busy_port,
                         bool reuse_address, bool loopback_only,
                         const boost::shared_ptr<posix::posix_manual_reset_event_t>& cancel,
                         uint32_t retry_pause_ms = kRetryBindPauseMs);
    // No retry, no SO_REUSEADDR, the any-address.
    void BindToPortRange(uint16_t min_port, uint16_t max_port, uint16_t& bound_port);
    // Fills `address` (zeroed, 128 bytes) and `length` for `port`: see BindToPortRange.
    void MakeBindAddress(sockaddr_storage& address, socklen_t& length, uint16_t port,
                         bool loopback_only) const;
    // listen with a backlog of 128; "Cannot listen socket in CSocketIP::Listen" + errno suffix.
    void Listen();
    // The next connection (blocking) as a connected socket with the peer text "remote: " +
    // "<address>:<port>" ("[<v6>]:<port>"); events 5390, or 5391 and "Cannot accept socket" +
    // errno suffix. When this listening socket holds a PEM set the new socket is switched to
    // server TLS with it (EnableServerTls), else when it holds a key set to key-set encryption
    // (EnableKeySetEncryption); a failed switch propagates and the new socket is closed.
    boost::shared_ptr<CSocketIP> Accept();
    // The same accept and events; the bare new descriptor, the caller's to close.
    int AcceptDescriptor();

    // ---- Connecting ------------------------------------------------------------------------

    // Connects to the endpoint's address (its IPv6 form on an IPv6 socket) with
    // io::net::ConnectWithTimeout; the peer text becomes "<address>:<port>". An IPv6 host on an
    // IPv4 socket: "Cannot connect by IP in CSocketIP::ConnectByIp. Socket version is V4. IP
    // endpoint: '<endpoint>'"; a failed connect "Cannot connect to socket by IP [<address>]." +
    // errno suffix; the address parsers' errors pass unchanged.
    void ConnectByIp(const io::net::CNetworkEndpoint& endpoint);
    // Each TCP address the host resolves to, in the resolver's order (converted to IPv4 on an
    // IPv4 socket), until one connects; the peer text becomes "<host>:<port>". The failures'
    // texts are collected: "Cannot connect to host '<host>'. Error '<texts>'". A port above
    // 65535 is refused with the cast error before anything is resolved.
    void ConnectByHost(const std::string& host, unsigned port);
    // ConnectByHost for each host in order until one connects; "Cannot connect by alias. Error:
    // <texts>" when none did (or the list is empty).
    void ConnectByAlias(const std::vector<std::string>& hosts, unsigned port);
    // io::net::GetAddrInfoFromName(host, port, SOCK_STREAM, IPPROTO_TCP).
    std::vector<io::net::SAddrInfo> ResolveHost(const std::string& host, unsigned port) const;
    // Events 5396 and 5397 around ConnectWithTimeout with the family's length; "Cannot connect
    // to socket." + errno suffix. Connected afterwards (the peer text is the caller's).
    void ConnectToAddress(const sockaddr_storage& address);

    // ---- State and options -----------------------------------------------------------------

    // Nothing on a closed or detached socket, or while another thread closes it. Otherwise, when
    // connected, shutdown in both directions (events 5388, 5389; a failure is logged, not
    // thrown), the byte "1" into the cancellation pipe, so every present and later wait ends with
    // exc::CCloseTCPConnection, then, once no transfer is inside a system call on the descriptor,
    // close (events 5383, 5384) and the descriptor -1. (A socket not connected, with a thread
    // inside accept or recvfrom, is shut down quietly first: that wakes the thread.) The connected flag
    // stays. A failed close raises posix::errno_exc_t "Can't close socket" afterwards.
    void Close();
    // The descriptor, handed to a new owner: the object is left with descriptor -1, not
    // connected, peer text "n/a"; the cancellation pipe is not written.
    int Detach();
    std::string GetPeerAddress() const { return peer_; }
    bool IsIPv6() const { return ipv6_; }
    // The descriptor (-1 when closed or detached); it stays the object's.
    int descriptor() const { return descriptor_.load(); }
    // io::net::SetSocketKeepAlive with these times and 5 probes (the RPC server: 15000, 2000).
    void SetKeepAlive(uint64_t idle_ms, uint64_t interval_ms);
    // TCP_NODELAY = !on; "setsockopt failed to set TCP_NODELAY" + errno suffix.
    void SetNagle(bool on);
    // Adds O_NONBLOCK to the descriptor's flags (nothing on -1); never throws: failures are
    // logged ("Cannot set socket nonblocking mode (getting socket flags): [<text>]", "...
    // (setting socket flags): [<text>]" as information on the general section).
    void SetNonBlockingMode();
    // ioctl on the descriptor (events 5386, 5387); "ioctlsocket error in CSocketIP::Ioctl" +
    // errno suffix.
    void Ioctl(unsigned long request, void* argument);
    // FIONREAD; "ioctlsocket FIONREAD failed in CSocketIP::GetBytesCountInRecvBuffer" + errno
    // suffix; a negative count exc::CKavorInternalError "CSocketIP::GetBytesCountInRecvBuffer
    // got negative integer".
    int GetBytesCountInRecvBuffer();
    // Puts `crypter` (empty: none) between the socket and its transfers, replacing the one in
    // place; nothing else changes. For a crypter made outside the socket: the RPC transport's
    // tests record the transfers through one.
    void SetTrafficCrypter(boost::shared_ptr<io::ITrafficCrypter> crypter) { crypter_ = std::move(crypter); }

    // ---- Data transfer ---------------------------------------------------------------------
    // Every wait polls the descriptor and the cancellation pipe; the time-out (seconds, 0 no
    // limit) bounds each single wait, not a whole transfer. A readable pipe with the descriptor
    // -1 raises exc::CCloseTCPConnection, with a descriptor still open "<op>: Fake pipe
    // descriptor is set but socket is not closed."; a failed poll (EINTR polls again) "Select
    // error in  CSocketIP::Read." (two blanks), "Select error in  CSocketIP::Write.", "Select
    // error." (RecvFrom) or "Select error in SendTo()." + errno suffix. The descriptor's own
    // event bits are not examined: an error or hang-up shows in the following call. recv and
    // send are asked for at most INT_MAX bytes at a time.

    // The read wait: true when the descriptor is ready, false on time-out.
    bool Read(uint64_t timeout_sec);
    // ReceiveWithTimeout: all `n` bytes; returns n. Not connected: exc::CKavorInternalError
    // "Trying to receive over not connected socket."; n 0: "Not reached." (logged with the
    // stack); a wait that times out: exc::socket_timeout_exc_t. A read that finds no data
    // (EAGAIN) sleeps 1000 ms before it waits again.
    std::streamsize Read(byte_t* buffer, size_t n) override;
    // All `n` bytes, waiting for writability before each send; returns n. Not connected:
    // "Trying to send over not connected socket."; a wait that times out: "Timed out in socket
    // send operation."; a failed send "Error in virtual std::streamsize
    // api::CSocketIP::Write(const byte_t*, size_t) (errno: <errno>)" (EPIPE for a peer gone;
    // sends use flags 0, so the process must handle SIGPIPE). Bytes sent stay sent.
    std::streamsize Write(const byte_t* buffer, size_t n) override;
    // One recv: true with `count` for bytes; false on EAGAIN (count untouched); 0 (the peer
    // closed) exc::CCloseTCPConnection; another errno "Error in virtual bool
    // api::CSocketIP::NonBlockingRead(byte_t*, size_t, std::streamsize&) (errno: <errno>)".
    bool NonBlockingRead(byte_t* buffer, size_t n, std::streamsize& count) override;
    // One send: true with `count` for every result of 0 or more; false on EAGAIN; another errno
    // "Error in virtual bool api::CSocketIP::NonBlockingWrite(const byte_t*, size_t,
    // std::streamsize&) (errno: <errno>)".
    bool NonBlockingWrite(const byte_t* buffer, size_t n, std::streamsize& count) override;

    // Sets the I/O time-out, then exactly `n` bytes through the crypter's Read when there is
    // one, else through Read above; another count: "CSosketIP::Recv has failed." (sic).
    void Recv(void* buffer, size_t n, uint64_t timeout_sec);
    // The same with the time-out left as it is.
    void Recv(void* buffer, size_t n);
    // Sets the I/O time-out, then all `n` bytes through the crypter's Write when there is one,
    // else through Write above; another count: "CSosketIP::Send has failed.".
    void Send(const void* buffer, size_t n, uint64_t timeout_sec);
    void Send(const void* buffer, size_t n);

    // A datagram, waiting without limit: recvfrom into `address` with its family's length;
    // "Connection aborted." + errno suffix; 0 exc::CCloseTCPConnection. Returns the count.
    size_t RecvFrom(void* buffer, size_t size, sockaddr_storage& address);
    // sendto, waiting without limit; "Connection aborted in SendTo()." + errno suffix.
    size_t SendTo(const void* buffer, size_t size, const sockaddr_storage& address);

    // The RPC data stream's helpers: one non-blocking read through the crypter when there is
    // one (else NonBlockingRead above); one non-blocking write of the socket itself, never the
    // crypter; the crypter's Encrypt of the bytes (else a copy of them); whether a crypter is set.
    bool ReadDecrypted(byte_t* buffer, size_t n, std::streamsize& count);
    bool WriteRaw(const byte_t* buffer, size_t n, std::streamsize& count);
    boost::shared_ptr<cnt::array_t<char>> EncryptBuffer(const byte_t* buffer, size_t n);
    bool IsEncrypted() const { return static_cast<bool>(crypter_); }

    // ---- Encryption of a live connection ---------------------------------------------------
    // A socket holds at most one traffic crypter; Recv, Send and the RPC helpers go through it.
    // There is no way back to plain.

    // Switches to key-set encryption (traffic_crypter_impl.h). An empty set: "Cannot enable
    // encryption: keyset is not specified."; a socket that already holds a key set: "Connection
    // is already encrypted. Current connection keyset: '<held set>'." (a TLS crypter is replaced,
    // a downgrade the caller decides on). Every failure gets the trace line "CSocketIP: failed to
    // enable encryption. Connection keyset: '<offered set, or <null>>'.". On a listening socket
    // the crypter is never used: the set is what Accept hands on.
    void EnableKeySetEncryption(const boost::shared_ptr<crypto::CKeySet>& key_set);
    // Switches to TLS (traffic_tls_crypter.h) as the client / the server of the handshake, which
    // waits without limit (the I/O time-out is 0 meanwhile and restored afterwards). A socket
    // that already holds a PEM set: "Connection is already encrypted with TLS. Current connection
    // id: '<id>'."; a failed handshake gets the message line "Failed to initiate Client TLS
    // encryption" (Server) and leaves the earlier crypter, key set and PEM set in place.
    void EnableClientTls(const boost::shared_ptr<crypto::CSslPemSet>& pem_set);
    void EnableServerTls(const boost::shared_ptr<crypto::CSslPemSet>& pem_set);
    // For a listening socket: the PEM set with which Accept switches every accepted socket to
    // server TLS (a listening socket has no handshake of its own to run).
    void set_accepted_pem_set(const boost::shared_ptr<crypto::CSslPemSet>& pem_set) { pem_set_ = pem_set; }

private:
    // A transfer's use of the descriptor for one system call: Close waits for the last to end
    // before it closes the descriptor. `fd` is the descriptor (-1 once closed or while closing).
    class descriptor_use_t {
    public:
        explicit descriptor_use_t(CSocketIP& socket);
        ~descriptor_use_t();
        descriptor_use_t(const descriptor_use_t&) = delete;
        descriptor_use_t& operator=(const descriptor_use_t&) = delete;
        const int fd;

    private:
        CSocketIP& socket_;
    };

    void EnableTls(const boost::shared_ptr<crypto::CSslPemSet>& pem_set, bool client);
    void CreateSocket(bool tcp);
    void MakeCancellationPipe();
    int AcceptConnection(std::string& peer);
    std::streamsize ReceiveWithTimeout(byte_t* buffer, size_t n);
    // Polls the descriptor for `events` beside the pipe; true when ready, false on time-out.
    bool Wait(short events, uint64_t timeout_sec, const char* pipe_text, const char* poll_text);
    // A failed transfer on a descriptor that a local Close took away meanwhile ends as the close.
    void ThrowIfClosedMeanwhile() const;
    // A non-blocking transfer's failure (errno `error`) in `signature`: the close as above, else
    // the socket-exception perf event and exc::runtime_exc_t "Error in <signature> (errno: <n>)".
    [[noreturn]] void ThrowNonBlockingFailure(int fd, int error, const char* signature) const;
    bool PerfEnabled(uint32_t id) const { return perf_enabled_.IsEnabled(id); }

    boost::shared_ptr<crypto::CKeySet> key_set_;     // empty until key-set encryption
    boost::shared_ptr<crypto::CSslPemSet> pem_set_;  // empty until TLS
    boost::shared_ptr<io::ITrafficCrypter> crypter_;
    std::string peer_ = "n/a";
    std::atomic<uint64_t> timeout_sec_{0};
    std::atomic<int> descriptor_{-1};
    std::atomic<bool> connected_{false};
    const io::net::SSocketPerfEventFlags perf_enabled_;
    bool ipv6_ = false;
    boost::shared_ptr<posix::CPipe> pipe_;  // read end polled by every wait, written by Close
    std::mutex uses_mutex_;
    std::condition_variable uses_ended_;
    int uses_ = 0;                      // descriptor_use_t objects alive; guarded by uses_mutex_
    std::atomic<bool> closing_{false};  // a Close is under way (its descriptor not closed yet)
};

namespace detail {

// " Errno error: [<error>]." (the decimal errno), the suffix of every socket failure's text.
std::string socket_errno_suffix(int error);

}  // namespace detail

}  // namespace api
