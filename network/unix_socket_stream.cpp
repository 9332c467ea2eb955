#include "network/unix_socket_stream.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_directories.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/monotonic_time.h"
#include "CommonLib/threads/posix_paths.h"

namespace posix {
namespace {

static_assert(sizeof(sockaddr_un) == 110, "bind and connect are given the whole unix address");

constexpr size_t kMaxSocketPathBytes = sizeof(sockaddr_un::sun_path) - 1;  // 107
constexpr int kDefaultBacklog = 128;
constexpr int32_t kConnectRetryMs = 10;

using shared_lock_t = std::shared_lock<std::shared_mutex>;
using unique_lock_t = std::unique_lock<std::shared_mutex>;

// The time left of `timeout_ms` after `elapsed_ms`, never below 0.
uint32_t remaining_ms(uint64_t timeout_ms, uint64_t elapsed_ms) {
    const uint64_t left = timeout_ms > elapsed_ms ? timeout_ms - elapsed_ms : 0;
    return left > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(left);
}

// Milliseconds since `start`; more than 32 bits of them is the narrowing error.
uint32_t elapsed_since(const util::monotonic_time_t& start) {
    return range_cast<uint32_t>(util::get_monotonic_elapsed_ms(start));
}

uint64_t effective_timeout_ms(uint64_t timeout_ms) {
    return timeout_ms == 0 ? kUnixSocketInfiniteTimeoutMs : timeout_ms;
}

int new_unix_socket(const char* failure) {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        throw errno_exc_t(failure, errno);
    }
    return descriptor;
}

const sockaddr* as_sockaddr(const sockaddr_un& address) {
    return reinterpret_cast<const sockaddr*>(&address);
}

}  // namespace

CUnixSocketStream::CCleaner::~CCleaner() {
    if (remove_ && ::unlink(path_.c_str()) != 0) {
        const int code = errno;
        logging::general_section().warning("Failed to remove socket file [%1]: %2 (%3)", path_,
                                           get_errno_text(code), code);
    }
}

CUnixSocketStream::CUnixSocketStream(const std::string& path) : path_(path) {
    close_signal_.Init();
}

CUnixSocketStream::CUnixSocketStream(const std::string& path, int descriptor,
                                     boost::shared_ptr<CCleaner> cleaner)
    : path_(path), cleaner_(std::move(cleaner)) {
    close_signal_.Init();
    descriptor_ = descriptor;
}

CUnixSocketStream::~CUnixSocketStream() {
    try {
        Close();
    } catch (const std::exception& e) {
        logging::general_section().warning_with_exception("Failed to close file socket stream [%1]", path_,
                                                          e);
    }
    cleaner_.reset();
    close_signal_.Close();
}

void CUnixSocketStream::Bind() {
    try {
        unique_lock_t lock(lock_);
        if (util::fs_path_exists(path_)) {
            throw exc::runtime_exc_t("Socket file already exists");
        }
        util::fs_create_directories(path_);
        const int descriptor = new_unix_socket("Failed to create acceptor socket");
        try {
            const sockaddr_un address = MakeUnixSocketAddress(path_);
            // bind gives the file the socket's mode less the umask; narrowing the socket first
            // keeps the file from ever being reachable by others, also under a umask of 0.
            if (::fchmod(descriptor, S_IRUSR | S_IWUSR) != 0) {
                throw errno_exc_t("Failed to set mode of acceptor socket", errno);
            }
            if (::bind(descriptor, as_sockaddr(address), sizeof address) != 0) {
                throw errno_exc_t("Failed to bind acceptor socket", errno);
            }
            cleaner_ = boost::make_shared<CCleaner>(path_);
        } catch (...) {
            CloseSocketQuietly(descriptor);
            throw;
        }
        descriptor_ = descriptor;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to bind socket: [%1]", path_, e);
    }
}

void CUnixSocketStream::Listen(int backlog) {
    try {
        unique_lock_t lock(lock_);
        const int descriptor = descriptor_;
        if (descriptor == -1) {
            throw exc::runtime_exc_t("Socket should be bound before listening");
        }
        if (::listen(descriptor, backlog == -1 ? kDefaultBacklog : backlog) != 0) {
            throw errno_exc_t("Listen operation failed", errno);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to listen: [%1]", path_, e);
    }
}

std::unique_ptr<CUnixSocketStream> CUnixSocketStream::Accept(uint32_t timeout_ms) {
    int client = -1;
    try {
        unique_lock_t lock(lock_);
        const int descriptor = descriptor_;
        if (descriptor == -1) {
            throw exc::runtime_exc_t("Unable to accept a client: socket is not listening");
        }
        logging::general_section().message("Waiting for a client to connect, socket file: [%1]", path_);
        const uint64_t timeout = effective_timeout_ms(timeout_ms);
        const util::monotonic_time_t start = util::get_monotonic_time();
        uint32_t elapsed = 0;
        for (;;) {
            const SocketWaitResult result = WaitForEvent(descriptor, POLLIN, remaining_ms(timeout, elapsed));
            if (result == SocketWaitResult::Closed || result == SocketWaitResult::Failed) {
                throw exc::runtime_exc_t("Interrupted by user");
            }
            if (result == SocketWaitResult::Ready) {
                break;
            }
            elapsed = elapsed_since(start);
        }
        logging::general_section().message("Accepting a client at [%1]", path_);
        client = ::accept4(descriptor, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            throw errno_exc_t("Accept operation ended with error", errno);
        }
        SetDescriptorNonBlocking(client);
        logging::general_section().message("A new client has connected to [%1]", path_);
        auto accepted = std::make_unique<CUnixSocketStream>(path_, client, cleaner_);
        return accepted;
    } catch (const std::exception& e) {
        if (client >= 0) {
            CloseSocketQuietly(client);
        }
        exc::rethrow_with_trace("Failed to accept local connection from client: [%1]", path_, e);
    }
}

void CUnixSocketStream::Connect() {
    unique_lock_t lock(lock_);
    const int descriptor = new_unix_socket("Failed to create socket for local connection");
    try {
        const sockaddr_un address = MakeUnixSocketAddress(path_);
        logging::general_section().message("Connecting to [%1]", path_);
        if (::connect(descriptor, as_sockaddr(address), sizeof address) != 0) {
            throw errno_exc_t("Failed to call connect", errno);
        }
        logging::general_section().message("Connected to [%1]", path_);
        SetDescriptorNonBlocking(descriptor);
    } catch (...) {
        CloseSocketQuietly(descriptor);
        throw;
    }
    descriptor_ = descriptor;
}

void CUnixSocketStream::ConnectWithTimeout(uint32_t timeout_ms) {
    int descriptor = -1;
    try {
        unique_lock_t lock(lock_);
        const util::monotonic_time_t start = util::get_monotonic_time();
        descriptor = new_unix_socket("Failed to create socket for local connection");
        const sockaddr_un address = MakeUnixSocketAddress(path_);
        SetDescriptorNonBlocking(descriptor);
        logging::general_section().message("Connecting to [%1]", path_);
        const uint64_t wait_limit = effective_timeout_ms(timeout_ms);
        uint32_t elapsed = 0;
        for (;;) {
            if (::connect(descriptor, as_sockaddr(address), sizeof address) == 0) {
                break;
            }
            const int code = errno;
            if (code == ENOENT || code == EAGAIN || code == ECONNREFUSED) {
                synch::sleep_ms(kConnectRetryMs);
            } else if (code == EINPROGRESS) {
                const SocketWaitResult result =
                    WaitForEvent(descriptor, POLLOUT, remaining_ms(wait_limit, elapsed));
                if (result == SocketWaitResult::Closed || result == SocketWaitResult::Failed) {
                    throw exc::runtime_exc_t("Connection has been interrupted by user");
                }
                if (result == SocketWaitResult::Again) {
                    synch::sleep_ms(kConnectRetryMs);
                }
            } else {
                throw errno_exc_t("Failed to connect to peer", code);
            }
            elapsed = elapsed_since(start);
            if (timeout_ms != 0 && elapsed >= timeout_ms) {
                throw exc::runtime_exc_t("Timed out");
            }
        }
        logging::general_section().message("Connected to [%1]", path_);
        descriptor_ = descriptor;
    } catch (const std::exception& e) {
        if (descriptor >= 0) {
            CloseSocketQuietly(descriptor);
        }
        exc::rethrow_with_trace("Failed to connect to local server: [%1]", path_, e);
    }
}

size_t CUnixSocketStream::Transfer(size_t size, uint32_t timeout_sec, short events,
                                   const transfer_step_t& step) {
    shared_lock_t lock(lock_);
    const int descriptor = descriptor_;
    if (descriptor == -1) {
        return 0;
    }
    const util::monotonic_time_t start = util::get_monotonic_time();
    const uint64_t timeout = effective_timeout_ms(static_cast<uint64_t>(timeout_sec) * 1000);
    uint32_t elapsed = 0;
    size_t done = 0;
    while (done < size) {
        const SocketWaitResult ready = WaitForEvent(descriptor, events, remaining_ms(timeout, elapsed));
        const ssize_t moved = ready == SocketWaitResult::Again ? 0 : step(descriptor, ready, done);
        if (moved < 0) {
            return 0;
        }
        done += static_cast<size_t>(moved);
        elapsed = elapsed_since(start);
    }
    return size;
}

size_t CUnixSocketStream::Read(void* buffer, size_t size, uint32_t timeout_sec) {
    try {
        char* out = static_cast<char*>(buffer);
        return Transfer(size, timeout_sec, POLLIN, [&](int descriptor, SocketWaitResult ready, size_t done) {
            if (ready == SocketWaitResult::Closed) {
                return kTransferEnded;
            }
            // A failed wait (hang-up, error) may still leave data to read: the read decides.
            const ssize_t got = ::read(descriptor, out + done, size - done);
            if (got > 0) {
                return got;
            }
            if (got == 0) {
                return kTransferEnded;
            }
            if (errno != EINTR && errno != EAGAIN) {
                throw errno_exc_t("Failed while reading data from socket", errno);
            }
            return ssize_t(0);
        });
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to read data from socket [%1]", path_, e);
    }
}

size_t CUnixSocketStream::Write(const void* buffer, size_t size, uint32_t timeout_sec) {
    try {
        const char* in = static_cast<const char*>(buffer);
        return Transfer(size, timeout_sec, POLLOUT, [&](int descriptor, SocketWaitResult ready, size_t done) {
            if (ready != SocketWaitResult::Ready) {
                return kTransferEnded;
            }
            const ssize_t put = ::send(descriptor, in + done, size - done, MSG_NOSIGNAL);
            if (put > 0) {
                return put;
            }
            if (put == 0) {
                throw exc::runtime_exc_t("Wrote zero bytes to socket");
            }
            if (errno == EPIPE) {
                return kTransferEnded;
            }
            if (errno != EINTR && errno != EAGAIN) {
                throw errno_exc_t("Failed while writing data to socket", errno);
            }
            return ssize_t(0);
        });
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to write data to socket [%1]", path_, e);
    }
}

SocketWaitResult CUnixSocketStream::WaitForEvent(int descriptor, short events, uint32_t timeout_ms) {
    pollfd entries[2] = {};
    entries[0].fd = descriptor;
    entries[0].events = events;
    entries[1].fd = close_signal_.GetReadDescriptor();
    entries[1].events = POLLIN;
    const int polled = ::poll(entries, 2, timeout_ms > INT_MAX ? INT_MAX : static_cast<int>(timeout_ms));
    const int code = errno;
    if (polled == 0) {
        throw exc::runtime_exc_t("Timed out");
    }
    if (polled < 0 && code != EINTR && code != EAGAIN) {
        throw errno_exc_t("Failed while waiting for socket to be ready", code);
    }
    if (close_signal_.IsSignalled()) {
        return SocketWaitResult::Closed;
    }
    const short returned = entries[0].revents;
    if (polled > 0 && (returned & (POLLERR | POLLHUP)) != 0) {
        return SocketWaitResult::Failed;
    }
    if (polled < 0 || returned == 0) {
        return SocketWaitResult::Again;
    }
    if ((returned & events) != 0) {
        return SocketWaitResult::Ready;
    }
    throw exc::runtime_exc_t("Unexpected event type: %1 (expected type is %2)", static_cast<int>(returned),
                             static_cast<int>(events));
}

SocketWaitResult CUnixSocketStream::WaitReadable() {
    shared_lock_t lock(lock_);
    return WaitForEvent(descriptor_, POLLIN, kUnixSocketInfiniteTimeoutMs);
}

SocketWaitResult CUnixSocketStream::WaitWritable() {
    shared_lock_t lock(lock_);
    return WaitForEvent(descriptor_, POLLOUT, kUnixSocketInfiniteTimeoutMs);
}

void CUnixSocketStream::Close() {
    // Before the lock: the waits that hold it end on the signal and let go.
    close_signal_.Signal();
    unique_lock_t lock(lock_);
    const int descriptor = descriptor_.exchange(-1);
    if (descriptor != -1 && ::close(descriptor) != 0) {
        const int code = errno;
        logging::general_section().warning("Failed to close socket [%1]: %2 (%3)", path_,
                                           get_errno_text(code), code);
    }
}

int CUnixSocketStream::GetDescriptor() const {
    const int descriptor = descriptor_;
    if (descriptor == -1) {
        throw exc::runtime_exc_t("Connection has been closed");
    }
    return descriptor;
}

int CUnixSocketStream::GetBufferSize(int option, const char* context) {
    try {
        shared_lock_t lock(lock_);
        const int descriptor = GetDescriptor();
        int value = 0;
        socklen_t length = sizeof value;
        if (::getsockopt(descriptor, SOL_SOCKET, option, &value, &length) != 0) {
            throw errno_exc_t("Failed to get socket buffer size", errno);
        }
        return value;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace(context, path_, e);
    }
}

int CUnixSocketStream::GetInputBufferSize() {
    return GetBufferSize(SO_RCVBUF, "Failed to get socket input buffer size [%1]");
}

int CUnixSocketStream::GetOutputBufferSize() {
    return GetBufferSize(SO_SNDBUF, "Failed to get socket output buffer size [%1]");
}

void CUnixSocketStream::AllowAllUsers() {
    set_file_mode(path_, 0666);
}

void CUnixSocketStream::AllowOwnerAndGroup() {
    set_file_mode(path_, 0660);
}

void CUnixSocketStream::AllowOwnerOnly() {
    set_file_mode(path_, 0600);
}

void CUnixSocketStream::SetRemoveFileOnClose(bool remove) {
    unique_lock_t lock(lock_);
    if (cleaner_) {
        cleaner_->SetRemoveFlag(remove);
    }
}

std::unique_ptr<CUnixSocketStream> CreateClientUnixSocketStream(const std::string& path,
                                                                uint32_t timeout_ms) {
    auto stream = std::make_unique<CUnixSocketStream>(path);
    stream->ConnectWithTimeout(timeout_ms);
    return stream;
}

std::unique_ptr<CUnixSocketStream> CreateServerUnixSocketStream(const std::string& path,
                                                                uint32_t timeout_ms) {
    return CreateServerUnixSocketStream(path, timeout_ms, unix_socket_listening_t());
}

std::unique_ptr<CUnixSocketStream> CreateServerUnixSocketStream(const std::string& path, uint32_t timeout_ms,
                                                                const unix_socket_listening_t& listening) {
    // The listener goes on return; the accepted stream keeps the cleaner, so the file stays.
    CUnixSocketStream listener(path);
    listener.Bind();
    listener.AllowOwnerOnly();
    listener.Listen(-1);
    if (!listening) {
        return listener.Accept(timeout_ms);
    }
    struct told_t {
        const unix_socket_listening_t& listening;
        ~told_t() { listening(nullptr); }
    } told{listening};
    listening(&listener);
    return listener.Accept(timeout_ms);
}

sockaddr_un MakeUnixSocketAddress(const std::string& path) {
    if (path.size() > kMaxSocketPathBytes) {
        throw exc::runtime_exc_t("File path [%1] is too long", path);
    }
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

void SetDescriptorNonBlocking(int descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0) {
        throw errno_exc_t("Failed to get socket flags", errno);
    }
    if (::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) {
        throw errno_exc_t("Failed to set socket flags", errno);
    }
}

void CloseSocketQuietly(int descriptor) noexcept {
    if (::close(descriptor) != 0) {
        logging::general_section().warning("Unable to close socket: %1", get_errno_text(errno));
    }
}

}  // namespace posix
