#include "network/socket_dev.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <sstream>

#include <boost/asio/buffer.hpp>
#include <boost/asio/completion_condition.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>
#include <boost/thread/lock_guard.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/trace_info.h"
#include "CommonLib/logging/log_exception.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/perf/log_event.h"
#include "CommonLib/logging/workload_monitor.h"
#include "CommonLib/threads/errno_exc.h"
#include "network/sock_addr.h"

namespace io {

namespace {

constexpr int kPollStepMs = 1000;

template <typename Endpoint>
std::string endpoint_text(const Endpoint& endpoint) {
    std::ostringstream text;
    text << endpoint;
    return text.str();
}

void set_no_delay(const socket_dev_t::socket_ptr_t& socket, bool delay) {
    const int value = delay ? 0 : 1;
    if (::setsockopt(socket->native_handle(), IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) != 0) {
        throw posix::errno_exc_t("setsockopt failed to set TCP_NODELAY.", errno);
    }
}

}  // namespace

// One read or write: holds a copy of the socket reference and counts itself among the operations
// that close waits for, from entry until it has left every system call on the descriptor.
class socket_dev_t::operation_t {
public:
    explicit operation_t(socket_dev_t& device) : device_(device) {}
    ~operation_t() {
        if (entered_) {
            const boost::lock_guard<boost::mutex> lock(device_.guard_);
            if (--device_.operations_ == 0) {
                device_.idle_.notify_all();
            }
        }
    }
    operation_t(const operation_t&) = delete;
    operation_t& operator=(const operation_t&) = delete;

    // The socket; "Socket has already been closed." without one.
    const socket_ptr_t& enter() {
        const boost::lock_guard<boost::mutex> lock(device_.guard_);
        if (!device_.socket_) {
            throw exc::runtime_exc_t("Socket has already been closed.");
        }
        socket_ = device_.socket_;
        ++device_.operations_;
        entered_ = true;
        return socket_;
    }
    const socket_ptr_t& socket() const { return socket_; }

private:
    socket_dev_t& device_;
    socket_ptr_t socket_;
    bool entered_ = false;
};

socket_dev_t::socket_dev_t(socket_ptr_t socket, context_ptr_t context)
    : socket_(std::move(socket)), context_(std::move(context)) {}

socket_dev_t::socket_dev_t(int descriptor, context_ptr_t context) : context_(std::move(context)) {
    const boost::asio::ip::tcp protocol =
        net::GetSocketFamily(descriptor) == AF_INET ? boost::asio::ip::tcp::v4() : boost::asio::ip::tcp::v6();
    auto socket = boost::make_shared<boost::asio::ip::tcp::socket>(*context_);
    socket->assign(protocol, descriptor);
    socket_ = socket;
}

socket_dev_t::socket_dev_t(boost::asio::io_context& context)
    : socket_(boost::make_shared<boost::asio::ip::tcp::socket>(context)) {}

socket_dev_t::socket_dev_t(context_ptr_t context)
    : socket_(boost::make_shared<boost::asio::ip::tcp::socket>(*context)), context_(std::move(context)) {}

socket_dev_t::~socket_dev_t() {
    closing_.store(true);
    socket_ptr_t socket;
    {
        const boost::lock_guard<boost::mutex> lock(guard_);
        socket = socket_;
    }
    if (socket) {
        try {
            close_socket(socket);
        } catch (const std::exception& e) {
            if (perf_enabled_.IsEnabled(net::PERFSOCK_ONSOCKETEXCEPTION)) {
                perf::LogEvent(
                    net::PERFSOCK_ONSOCKETEXCEPTION, perf::CPerfEventArg(int32_t(socket->native_handle())),
                    perf::CPerfEventArg(int32_t(errno)), perf::CPerfEventArg(std::string(e.what())));
            }
            logging::log_exception("Failed to close socket.", e);
        }
    }
    socket.reset();
    socket_.reset();
    context_.reset();
}

boost::shared_ptr<socket_dev_t> socket_dev_t::Connect(const context_ptr_t& context, const std::string& host,
                                                      int port) {
    return boost::make_shared<socket_dev_t>(net::ConnectEndpoint(context, net::CNetworkEndpoint(host, port)),
                                            context);
}

boost::shared_ptr<socket_dev_t> socket_dev_t::Connect(const context_ptr_t& context,
                                                      const std::vector<net::CNetworkEndpoint>& endpoints,
                                                      net::CNetworkEndpoint& reached, uint8_t options) {
    return Connect(context, endpoints, reached, options, net::ip_availability_cache_ptr_t());
}

boost::shared_ptr<socket_dev_t> socket_dev_t::Connect(const context_ptr_t& context,
                                                      const std::vector<net::CNetworkEndpoint>& endpoints,
                                                      net::CNetworkEndpoint& reached) {
    return Connect(context, endpoints, reached, 0);
}

boost::shared_ptr<socket_dev_t> socket_dev_t::Connect(const context_ptr_t& context,
                                                      const std::vector<net::CNetworkEndpoint>& endpoints,
                                                      net::CNetworkEndpoint& reached, uint8_t options,
                                                      const net::ip_availability_cache_ptr_t& cache) {
    return boost::make_shared<socket_dev_t>(net::Connect(context, endpoints, reached, options, cache),
                                            context);
}

boost::shared_ptr<socket_dev_t> socket_dev_t::Connect(const context_ptr_t& context,
                                                      const std::vector<std::string>& hosts, int port,
                                                      std::string& reached_host) {
    net::CNetworkEndpoint reached;
    boost::shared_ptr<socket_dev_t> device = Connect(context, net::MakeEndpoints(hosts, port), reached);
    reached_host = reached.GetHost();
    return device;
}

void socket_dev_t::log_event(uint32_t id, int32_t descriptor) const {
    if (perf_enabled_.IsEnabled(id)) {
        perf::LogEvent(id, descriptor);
    }
}

uint64_t socket_dev_t::read(void* buffer, uint64_t size) {
    boost::system::error_code error;
    return read(buffer, size, error, true);
}

uint64_t socket_dev_t::read(void* buffer, uint64_t size, boost::system::error_code& error, bool raise,
                            int max_wait_ms) {
    operation_t operation(*this);
    bool began = false;
    uint64_t bytes = 0;
    try {
        const socket_ptr_t& socket = operation.enter();
        const int descriptor = begin_transfer(true, *socket, size, began);

        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(max_wait_ms, 0));
        for (;;) {
            int step = kPollStepMs;
            if (max_wait_ms >= 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count();
                if (left <= 0) {
                    break;
                }
                step = static_cast<int>(std::min<int64_t>(left, kPollStepMs));
            }
            pollfd entry{descriptor, POLLIN, 0};
            int ready = ::poll(&entry, 1, step);
            if (ready < 0) {
                if (errno != EINTR && errno != EAGAIN) {
                    throw posix::errno_exc_t("Can't poll in socket_dev", errno);
                }
                ready = 0;
            }
            if (ready > 0) {
                if (max_wait_ms >= 0) {
                    bytes = socket->read_some(boost::asio::buffer(buffer, size), error);
                } else {
                    bytes = boost::asio::read(*socket, boost::asio::buffer(buffer, size),
                                              boost::asio::transfer_all(), error);
                }
                break;
            }
            if (closing_.load()) {
                break;
            }
        }
        if (raise && error) {
            throw boost::system::system_error(error);
        }
        if (perf_enabled_.IsEnabled(net::PERFSOCK_POSTREAD)) {
            perf::LogEvent(net::PERFSOCK_POSTREAD, perf::CPerfEventArg(int32_t(descriptor)),
                           perf::CPerfEventArg(int32_t(bytes)), perf::CPerfEventArg(int32_t(errno)));
        }
        workload::CWorkloadMonitor::Instance().EndSocketRead(bytes);
    } catch (const std::exception& e) {
        raise_failure(e, true, size, operation.socket(), began, bytes);
    }
    const uint64_t result = std::min(size, bytes);
    if (result == 0) {
        return kClosed;
    }
    bytes_read_.fetch_add(result, std::memory_order_relaxed);
    return result;
}

uint64_t socket_dev_t::write(const void* buffer, uint64_t size) {
    operation_t operation(*this);
    bool began = false;
    uint64_t bytes = 0;
    try {
        const socket_ptr_t& socket = operation.enter();
        const int descriptor = begin_transfer(false, *socket, size, began);
        boost::system::error_code error;
        bytes = boost::asio::write(*socket, boost::asio::buffer(buffer, size), boost::asio::transfer_all(),
                                   error);
        if (error) {
            throw posix::errno_exc_t(error.value());
        }
        if (perf_enabled_.IsEnabled(net::PERFSOCK_POSTWRITE)) {
            perf::LogEvent(net::PERFSOCK_POSTWRITE, int32_t(descriptor), uint64_t(bytes), int32_t(errno));
        }
        workload::CWorkloadMonitor::Instance().EndSocketWrite(bytes);
    } catch (const std::exception& e) {
        raise_failure(e, false, size, operation.socket(), began, bytes);
    }
    bytes_written_.fetch_add(bytes, std::memory_order_relaxed);
    return bytes;
}

int socket_dev_t::begin_transfer(bool reading, boost::asio::ip::tcp::socket& socket, uint64_t size,
                                 bool& began) const {
    const int descriptor = socket.native_handle();
    if (reading) {
        workload::CWorkloadMonitor::Instance().BeginSocketRead();
    } else {
        workload::CWorkloadMonitor::Instance().BeginSocketWrite();
    }
    began = true;
    const uint32_t id = reading ? net::PERFSOCK_PREREAD : net::PERFSOCK_PREWRITE;
    if (perf_enabled_.IsEnabled(id)) {
        perf::LogEvent(id, int32_t(descriptor), uint64_t(size), int32_t(errno));
    }
    return descriptor;
}

void socket_dev_t::raise_failure(const std::exception& e, bool reading, uint64_t size,
                                 const socket_ptr_t& socket, bool began, uint64_t transferred) {
    const int saved_errno = errno;
    if (perf_enabled_.IsEnabled(net::PERFSOCK_ONSOCKETEXCEPTION)) {
        perf::LogEvent(net::PERFSOCK_ONSOCKETEXCEPTION,
                       perf::CPerfEventArg(int32_t(socket ? socket->native_handle() : -1)),
                       perf::CPerfEventArg(int32_t(saved_errno)), perf::CPerfEventArg(std::string(e.what())));
    }
    if (began) {
        if (reading) {
            workload::CWorkloadMonitor::Instance().EndSocketRead(transferred);
        } else {
            workload::CWorkloadMonitor::Instance().EndSocketWrite(transferred);
        }
    }
    if (reading && socket && socket->native_handle() == -1) {
        logging::general_section().warning("Socket is closed.");
    }
    exc::trace_info_t info;
    info.add_event(exc::connection_failure).add_event(exc::socket_failure);
    const auto* system_error = dynamic_cast<const boost::system::system_error*>(&e);
    if (system_error != nullptr && system_error->code() == boost::asio::error::eof) {
        info.add_event(exc::connection_closed);
        exc::rethrow_with_trace("Connection closed by client.", e, info);
    }
    const std::string size_text = std::to_string(size);
    if (reading) {
        exc::rethrow_with_trace("Cannot read data from the socket. Requested data size: [%1].", size_text, e,
                                info);
    }
    exc::rethrow_with_trace("Cannot write data to the socket. Data size: [%1].", size_text, e, info);
}

void socket_dev_t::close() {
    logging::general_section().message("Closing socket device.");
    closing_.store(true);
    socket_ptr_t socket;
    {
        const boost::lock_guard<boost::mutex> lock(guard_);
        socket = socket_;
    }
    if (socket) {
        close_socket(socket);
    }
}

void socket_dev_t::abort() {
    {
        // Under the guard no close can free the descriptor number meanwhile.
        const boost::lock_guard<boost::mutex> lock(guard_);
        if (socket_ && socket_->is_open()) {
            const ::linger option{1, 0};
            ::setsockopt(socket_->native_handle(), SOL_SOCKET, SO_LINGER, &option, sizeof option);
        }
    }
    close();
}

void socket_dev_t::close_socket(const socket_ptr_t& socket) {
    // Under the guard: a close on another thread may be closing the descriptor (the kRPC server
    // cuts a connection while its own thread ends it), and the shutdown must not reach a number
    // the process has handed out again. A shutdown does not block.
    boost::unique_lock<boost::mutex> lock(guard_);
    const int descriptor = socket->native_handle();
    if (descriptor == -1) {
        log_event(net::PERFSOCK_SOCKETALREADYCLOSED, -1);
        return;
    }
    log_event(net::PERFSOCK_PRESHUTDOWN, descriptor);
    // Wakes a read waiting for data and a write waiting for room, here or in another thread.
    ::shutdown(descriptor, SHUT_RDWR);
    log_event(net::PERFSOCK_POSTSHUTDOWN, descriptor);

    idle_.wait(lock, [this] { return operations_ == 0; });
    // Another close may have finished meanwhile.
    if (!socket->is_open()) {
        return;
    }
    log_event(net::PERFSOCK_PRESOCKETCLOSE, descriptor);
    socket->close();
    log_event(net::PERFSOCK_AFTERSOCKETCLOSE, descriptor);
}

socket_dev_t::socket_ptr_t socket_dev_t::GetSocket() const {
    const boost::lock_guard<boost::mutex> lock(guard_);
    if (!socket_) {
        throw exc::runtime_exc_t(
            "Cannot retrieve a reference to internal socket: socket has already been closed");
    }
    return socket_;
}

void socket_dev_t::ReleaseSocket() {
    socket_ptr_t dropped;
    const boost::lock_guard<boost::mutex> lock(guard_);
    dropped.swap(socket_);
}

void socket_dev_t::GetTransferredBytes(uint64_t& bytes_written, uint64_t& bytes_read) const {
    bytes_written = bytes_written_.load(std::memory_order_relaxed);
    bytes_read = bytes_read_.load(std::memory_order_relaxed);
}

std::string socket_dev_t::GetRemoteEndpoint() const {
    return endpoint_text(GetSocket()->remote_endpoint());
}

std::string socket_dev_t::GetLocalEndpoint() const {
    return endpoint_text(GetSocket()->local_endpoint());
}

void socket_dev_t::SetNoDelay(const socket_ptr_t& socket, bool delay) {
    try {
        set_no_delay(socket, delay);
    } catch (const std::exception& e) {
        logging::general_section().warning_exception(e);
    }
}

void socket_dev_t::SetNoDelayStrict(const socket_ptr_t& socket, bool delay) {
    set_no_delay(socket, delay);
}

}  // namespace io
