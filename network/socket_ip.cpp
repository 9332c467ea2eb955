#include "network/socket_ip.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/make_shared.hpp>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/crypto/openssl/key_set.h"
#include "CommonLib/crypto/openssl/ssl_pem_set.h"
#include "CommonLib/errors/kavor_internal_error.h"
#include "CommonLib/errors/message_formatter.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_exception.h"
#include "CommonLib/logging/perf/log_event.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/pipe.h"
#include "CommonLib/threads/posix_manual_reset_event.h"
#include "network/name_resolution.h"
#include "network/net_section.h"
#include "network/network_policy.h"
#include "network/socket_calls.h"
#include "network/socket_connect_helper.h"

namespace api {

using io::net::net_section;

namespace {

constexpr int kListenBacklog = 128;
constexpr int32_t kKeepAliveProbes = 5;

sockaddr* as_sockaddr(sockaddr_storage& address) {
    return reinterpret_cast<sockaddr*>(&address);
}

const sockaddr* as_sockaddr(const sockaddr_storage& address) {
    return reinterpret_cast<const sockaddr*>(&address);
}

// A TCP socket whose connect failed stays "connecting" for the kernel, and its next connect ends
// with ECONNABORTED; dissolving the association (AF_UNSPEC) lets the next address be tried on
// the same descriptor with its options. The failed connect's errno is kept for the message.
void dissolve_failed_connect(int fd) {
    const int error = errno;
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    ::connect(fd, &unspecified, sizeof(unspecified));
    errno = error;
}

}  // namespace

// ---- The errno suffix helpers ------------------------------------------------------------------

std::string detail::socket_errno_suffix(int error) {
    return format_positional(" Errno error: [%1].", std::to_string(error));
}

void ThrowOnSocketError(int result, int error, int descriptor, const std::string& message) {
    if (result != -1) {
        return;
    }
    perf::LogEvent(io::net::PERFSOCK_SELECTFAILURE, descriptor, static_cast<int32_t>(error));
    throw exc::runtime_exc_t(message + detail::socket_errno_suffix(error));
}

void ThrowOnConnectError(int result, int descriptor, const std::string& message) {
    if (result != -1) {
        return;
    }
    const std::string suffix = detail::socket_errno_suffix(errno);
    perf::LogEvent(io::net::PERFSOCK_CONNECTFAILURE, perf::CPerfEventArg(static_cast<int32_t>(descriptor)),
                   perf::CPerfEventArg(suffix));
    throw exc::runtime_exc_t(message + suffix);
}

int RetryBindPort(int descriptor, const sockaddr* address, socklen_t length,
                  const boost::shared_ptr<posix::posix_manual_reset_event_t>& cancel, uint32_t pause_ms) {
    int result = -1;
    int error = 0;
    const int pause = range_cast<int32_t>(pause_ms);
    for (int attempt = 0; attempt < kRetryBindAttempts; ++attempt) {
        net_section().message("Retry to bind socket: %1 out of %2...", attempt, "120");
        result = ::bind(descriptor, address, length);
        error = errno;
        if (cancel) {
            if (cancel->Wait(pause)) {
                break;
            }
        } else {
            synch::sleep_ms(pause);
        }
        if (result == 0) {
            break;
        }
    }
    // The caller's walk reads the bind's errno, not the pause's.
    errno = error;
    return result;
}

// ---- Construction ------------------------------------------------------------------------------

CSocketIP::CSocketIP(bool tcp) {
    CreateSocket(tcp);
}

CSocketIP::CSocketIP(int descriptor, bool connected, const std::string& peer) : peer_(peer) {
    ipv6_ = io::net::GetSocketFamily(descriptor) == AF_INET6;
    MakeCancellationPipe();
    connected_ = connected;
    descriptor_ = descriptor;
}

CSocketIP::CSocketIP(int descriptor, bool connected) {
    const int family = io::net::GetSocketFamily(descriptor);
    const auto policy = io::net::GetNetworkPolicy();
    if (policy->IsIPv6Disabled() && family == AF_INET6) {
        throw exc::runtime_exc_t(
            "CSocketIP: cannot create socket. Got IPv6 handle but IPv6 is forbidden by policy");
    }
    if (policy->IsIPv4Disabled() && family == AF_INET) {
        throw exc::runtime_exc_t(
            "CSocketIP: cannot create socket. Got IPv4 handle but IPv4 is forbidden by policy");
    }
    ipv6_ = family == AF_INET6;
    MakeCancellationPipe();
    connected_ = connected;
    descriptor_ = descriptor;
}

CSocketIP::~CSocketIP() {
    try {
        Close();
    } catch (const std::exception& e) {
        logging::log_exception(e);
    }
}

void CSocketIP::CreateSocket(bool tcp) {
    peer_ = "n/a";
    timeout_sec_ = 0;
    connected_ = false;
    const auto policy = io::net::GetNetworkPolicy();
    ipv6_ = !policy->IsIPv6Disabled();
    const int type = (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC;
    const int protocol = tcp ? IPPROTO_TCP : IPPROTO_UDP;
    int fd = io::net::socket_calls().socket(ipv6_ ? AF_INET6 : AF_INET, type, protocol);
    if (fd < 0) {
        const int error = errno;
        if (error != EAFNOSUPPORT) {
            throw exc::runtime_exc_t("Cannot create socket" + detail::socket_errno_suffix(error));
        }
        if (policy->IsIPv4Disabled()) {
            throw exc::runtime_exc_t(
                "CSocketIP: cannot create socket. %1 sockets are not supported and other socket family is "
                "forbidden by policy",
                ipv6_ ? "IPv6" : "IPv4");
        }
        ipv6_ = false;
        fd = io::net::socket_calls().socket(AF_INET, type, protocol);
        if (fd < 0) {
            throw exc::runtime_exc_t("Cannot create socket" + detail::socket_errno_suffix(errno));
        }
    }
    try {
        MakeCancellationPipe();
        if (ipv6_) {
            io::net::SetIPv6Only(fd, false);
        }
        if (policy->IsLedbatEnabled()) {
            io::net::SetLedbat(fd, true);
        }
    } catch (...) {
        // The constructor fails, so no destructor closes it.
        ::close(fd);
        throw;
    }
    descriptor_ = fd;
}

void CSocketIP::MakeCancellationPipe() {
    pipe_ = posix::CreatePipe(boost::shared_ptr<posix::CPipeInterrupt>());
}

// ---- Binding, listening, accepting -------------------------------------------------------------

void CSocketIP::MakeBindAddress(sockaddr_storage& address, socklen_t& length, uint16_t port,
                                bool loopback_only) const {
    std::memset(&address, 0, sizeof(address));
    if (loopback_only && ipv6_) {
        sockaddr_storage ipv4{};
        auto& v4 = reinterpret_cast<sockaddr_in&>(ipv4);
        v4.sin_family = AF_INET;
        // The mapping reads the address field as a host-order number (sock_addr.h).
        v4.sin_addr.s_addr = INADDR_LOOPBACK;
        address = io::net::ToIPv4MappedSockAddr(ipv4);
        length = sizeof(sockaddr_in6);
    } else if (loopback_only) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    } else if (ipv6_) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_any;
        length = sizeof(sockaddr_in6);
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_ANY);
        length = sizeof(sockaddr_in);
    }
    if (address.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(port);
    } else {
        reinterpret_cast<sockaddr_in&>(address).sin_port = htons(port);
    }
}

void CSocketIP::BindToPortRange(uint16_t min_port, uint16_t max_port, uint16_t& bound_port,
                                bool retry_busy_port, bool reuse_address, bool loopback_only,
                                const boost::shared_ptr<posix::posix_manual_reset_event_t>& cancel,
                                uint32_t retry_pause_ms) {
    logging::trace_fail_t trace(
        net_section(), format_message("Binding to port range. Min: %1, Max: %2.", min_port, max_port));
    if (min_port == 0) {
        throw exc::runtime_exc_t("Invalid minimal port: Port 0 is not allowed to bind.");
    }
    if (max_port < min_port) {
        throw exc::runtime_exc_t("Port range is invalid. Min: %1, Max: %2", min_port, max_port);
    }
    const int fd = descriptor_;
    if (reuse_address) {
        const int on = 1;
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
            net_section().warning("Cannot set SO_REUSEADDR option. Error: '%1'", errno);
        }
    }
    const bool trace_ports = CAgentOptions::Instance().GetTraceBindRetries();
    // A wider counter, so that a range ending at 65535 ends there.
    for (uint32_t port = min_port; port <= max_port; ++port) {
        if (trace_ports) {
            net_section().verbose("Trying to bind to port: %1", port);
        }
        sockaddr_storage address;
        socklen_t length = 0;
        MakeBindAddress(address, length, static_cast<uint16_t>(port), loopback_only);
        int result = ::bind(fd, as_sockaddr(address), length);
        if (result != 0 && retry_busy_port) {
            result = RetryBindPort(fd, as_sockaddr(address), length, cancel, retry_pause_ms);
        }
        if (result == 0) {
            trace.ok();
            bound_port = static_cast<uint16_t>(port);
            return;
        }
        const int error = errno;
        if (error != EADDRINUSE) {
            throw exc::runtime_exc_t("Cannot bind socket to specified port: %1. Error code: %2", port, error);
        }
    }
    throw exc::runtime_exc_t("Cannot bind socket to port range: [%1:%2].", min_port, max_port);
}

void CSocketIP::BindToPortRange(uint16_t min_port, uint16_t max_port, uint16_t& bound_port) {
    BindToPortRange(min_port, max_port, bound_port, false, false, false,
                    boost::shared_ptr<posix::posix_manual_reset_event_t>());
}

void CSocketIP::Listen() {
    if (::listen(descriptor_, kListenBacklog) != 0) {
        throw exc::runtime_exc_t("Cannot listen socket in CSocketIP::Listen" +
                                 detail::socket_errno_suffix(errno));
    }
}

int CSocketIP::AcceptConnection(std::string& peer) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    int fd = -1;
    int listening = -1;
    {
        const descriptor_use_t use(*this);
        listening = use.fd;
        fd = ::accept4(listening, as_sockaddr(address), &length, SOCK_CLOEXEC);
    }
    if (fd < 0) {
        const exc::runtime_exc_t failure("Cannot accept socket" + detail::socket_errno_suffix(errno));
        perf::LogEvent(io::net::PERFSOCK_ACCEPTFAILURE, perf::CPerfEventArg(static_cast<int32_t>(listening)),
                       perf::CPerfEventArg(std::string(failure.what())));
        throw failure;
    }
    try {
        peer = "remote: " + io::net::SockAddrToEndpointString(address);
    } catch (...) {
        ::close(fd);
        throw;
    }
    perf::LogEvent(io::net::PERFSOCK_POSTACCEPT, perf::CPerfEventArg(static_cast<int32_t>(listening)),
                   perf::CPerfEventArg(static_cast<int32_t>(fd)), perf::CPerfEventArg(peer));
    return fd;
}

int CSocketIP::AcceptDescriptor() {
    std::string peer;
    return AcceptConnection(peer);
}

boost::shared_ptr<CSocketIP> CSocketIP::Accept() {
    std::string peer;
    const int fd = AcceptConnection(peer);
    boost::shared_ptr<CSocketIP> accepted;
    try {
        accepted = boost::make_shared<CSocketIP>(fd, true, peer);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (pem_set_) {
        accepted->EnableServerTls(pem_set_);
    } else if (key_set_) {
        accepted->EnableKeySetEncryption(key_set_);
    }
    return accepted;
}

// ---- Connecting --------------------------------------------------------------------------------

void CSocketIP::ConnectByIp(const io::net::CNetworkEndpoint& endpoint) {
    sockaddr_storage address{};
    if (ipv6_) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = io::net::ParseIPv6Address(endpoint.GetAddress());
        v6.sin6_port = htons(static_cast<uint16_t>(endpoint.GetPort()));
    } else {
        if (io::net::IsIPv6Address(endpoint.GetHost())) {
            throw exc::runtime_exc_t(
                "Cannot connect by IP in CSocketIP::ConnectByIp. Socket version is V4. IP endpoint: '%1'",
                endpoint.ToString());
        }
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = io::net::ParseIPv4Address(endpoint.GetHost());
        v4.sin_port = htons(static_cast<uint16_t>(endpoint.GetPort()));
    }
    const int fd = descriptor_;
    const std::string text = io::net::SockAddrToEndpointString(address);
    perf::LogEvent(io::net::PERFSOCK_PRECONNECT, perf::CPerfEventArg(static_cast<int32_t>(fd)),
                   perf::CPerfEventArg(text));
    const int result = io::net::ConnectWithTimeout(
        fd, as_sockaddr(address), static_cast<socklen_t>(io::net::GetSockAddrLength(address)));
    if (result != 0) {
        dissolve_failed_connect(fd);
    }
    ThrowOnConnectError(result, fd, format_message("Cannot connect to socket by IP [%1].", text));
    perf::LogEvent(io::net::PERFSOCK_POSTCONNECT, static_cast<int32_t>(fd));
    connected_ = true;
    peer_ = text;
}

void CSocketIP::ConnectToAddress(const sockaddr_storage& address) {
    const int fd = descriptor_;
    perf::LogEvent(io::net::PERFSOCK_PRECONNECT, perf::CPerfEventArg(static_cast<int32_t>(fd)),
                   perf::CPerfEventArg(io::net::SockAddrToEndpointString(address)));
    const int result = io::net::ConnectWithTimeout(
        fd, as_sockaddr(address), static_cast<socklen_t>(io::net::GetSockAddrLength(address)));
    if (result != 0) {
        dissolve_failed_connect(fd);
    }
    ThrowOnConnectError(result, fd, "Cannot connect to socket.");
    perf::LogEvent(io::net::PERFSOCK_POSTCONNECT, static_cast<int32_t>(fd));
    connected_ = true;
}

std::vector<io::net::SAddrInfo> CSocketIP::ResolveHost(const std::string& host, unsigned port) const {
    return io::net::GetAddrInfoFromName(host.c_str(), range_cast<uint16_t>(port), SOCK_STREAM, IPPROTO_TCP);
}

void CSocketIP::ConnectByHost(const std::string& host, unsigned port) {
    const std::vector<io::net::SAddrInfo> resolved = ResolveHost(host, port);
    std::string errors;
    for (const io::net::SAddrInfo& info : resolved) {
        if (info.socket_type != SOCK_STREAM || info.protocol != IPPROTO_TCP) {
            continue;
        }
        try {
            ConnectToAddress(ipv6_ ? info.address : io::net::ToIPv4SockAddr(info));
            peer_ = host + ":" + std::to_string(port);
            return;
        } catch (const std::exception& e) {
            errors += e.what();
        }
    }
    throw exc::runtime_exc_t("Cannot connect to host '%1'. Error '%2'", host, errors);
}

void CSocketIP::ConnectByAlias(const std::vector<std::string>& hosts, unsigned port) {
    std::string errors;
    for (const std::string& host : hosts) {
        try {
            ConnectByHost(host, port);
            return;
        } catch (const std::exception& e) {
            errors += e.what();
        }
    }
    throw exc::runtime_exc_t("Cannot connect by alias. Error: %1", errors);
}

// ---- State and options -------------------------------------------------------------------------

CSocketIP::descriptor_use_t::descriptor_use_t(CSocketIP& socket)
    : fd([&socket] {
          std::lock_guard<std::mutex> lock(socket.uses_mutex_);
          ++socket.uses_;
          // A use begun after Close took the lock gets no descriptor: nothing would wake it.
          return socket.closing_ ? -1 : socket.descriptor_.load();
      }()),
      socket_(socket) {}

CSocketIP::descriptor_use_t::~descriptor_use_t() {
    std::lock_guard<std::mutex> lock(socket_.uses_mutex_);
    if (--socket_.uses_ == 0) {
        socket_.uses_ended_.notify_all();
    }
}

void CSocketIP::Close() {
    const int fd = descriptor_;
    if (fd == -1 || closing_.exchange(true)) {
        return;
    }
    if (connected_) {
        perf::LogEvent(io::net::PERFSOCK_PRESHUTDOWN, static_cast<int32_t>(fd));
        if (::shutdown(fd, SHUT_RDWR) != 0) {
            logging::log_exception(posix::errno_exc_t("Can't shutdown socket", errno));
        }
        perf::LogEvent(io::net::PERFSOCK_POSTSHUTDOWN, static_cast<int32_t>(fd));
    }
    pipe_->Write("1", 1);
    {
        std::unique_lock<std::mutex> lock(uses_mutex_);
        if (uses_ > 0 && !connected_) {
            // A listener blocked in accept: the pipe does not reach it, a shutdown does.
            ::shutdown(fd, SHUT_RDWR);
        }
        uses_ended_.wait(lock, [this] { return uses_ == 0; });
        descriptor_ = -1;
    }
    if (PerfEnabled(io::net::PERFSOCK_PRESOCKETCLOSE)) {
        perf::LogEvent(io::net::PERFSOCK_PRESOCKETCLOSE, static_cast<int32_t>(fd));
    }
    const int result = ::close(fd);
    const int error = errno;
    if (PerfEnabled(io::net::PERFSOCK_AFTERSOCKETCLOSE)) {
        perf::LogEvent(io::net::PERFSOCK_AFTERSOCKETCLOSE, static_cast<int32_t>(fd));
    }
    closing_ = false;
    if (result != 0) {
        throw posix::errno_exc_t("Can't close socket", error);
    }
}

int CSocketIP::Detach() {
    const int fd = descriptor_.exchange(-1);
    connected_ = false;
    peer_ = "n/a";
    return fd;
}

void CSocketIP::SetKeepAlive(uint64_t idle_ms, uint64_t interval_ms) {
    io::net::SetSocketKeepAlive(descriptor_, idle_ms, interval_ms, kKeepAliveProbes);
}

void CSocketIP::SetNagle(bool on) {
    const int no_delay = on ? 0 : 1;
    if (::setsockopt(descriptor_, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof(no_delay)) != 0) {
        throw exc::runtime_exc_t("setsockopt failed to set TCP_NODELAY" + detail::socket_errno_suffix(errno));
    }
}

void CSocketIP::SetNonBlockingMode() {
    try {
        const int fd = descriptor_;
        if (fd == -1) {
            return;
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags == -1) {
            logging::general_section().message(
                "Cannot set socket nonblocking mode (getting socket flags): [{}]",
                posix::get_errno_text(errno));
            return;
        }
        if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) {
            logging::general_section().message(
                "Cannot set socket nonblocking mode (setting socket flags): [{}]",
                posix::get_errno_text(errno));
        }
    } catch (const std::exception& e) {
        net_section().error_with_exception("Failed to set socket nonblocking mode", e);
    }
}

void CSocketIP::Ioctl(unsigned long request, void* argument) {
    const int fd = descriptor_;
    perf::LogEvent(io::net::PERFSOCK_PRESOCKETIOCTL, static_cast<int32_t>(fd), static_cast<int32_t>(request));
    const int result = ::ioctl(fd, request, argument);
    const int error = errno;
    if (result == -1) {
        throw exc::runtime_exc_t("ioctlsocket error in CSocketIP::Ioctl" +
                                 detail::socket_errno_suffix(error));
    }
    perf::LogEvent(io::net::PERFSOCK_POSTSOCKETIOCTL, perf::CPerfEventArg(static_cast<int32_t>(fd)),
                   perf::CPerfEventArg(static_cast<int32_t>(result)),
                   perf::CPerfEventArg(static_cast<int32_t>(error)));
}

int CSocketIP::GetBytesCountInRecvBuffer() {
    int count = 0;
    if (::ioctl(descriptor_, FIONREAD, &count) == -1) {
        throw exc::runtime_exc_t("ioctlsocket FIONREAD failed in CSocketIP::GetBytesCountInRecvBuffer" +
                                 detail::socket_errno_suffix(errno));
    }
    if (count < 0) {
        throw exc::CKavorInternalError("CSocketIP::GetBytesCountInRecvBuffer got negative integer");
    }
    return count;
}

}  // namespace api
