#include "network/shutdownable_socket.h"

#include <sys/socket.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <exception>

#include <boost/asio/error.hpp>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_exception.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/threads/errno_exc.h"

namespace io {

namespace {

int64_t realtime_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

CShutdownableSocket::CShutdownableSocket(boost::shared_ptr<socket_dev_t>&& device)
    : device_(std::move(device)) {}

CShutdownableSocket::~CShutdownableSocket() {
    try {
        Shutdown(kDefaultTimeoutSec);
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("Failed to shutdown socket", e);
    } catch (...) {
        logging::general_section().error("Unknown error during socket shutdown");
    }
    device_.reset();
}

uint64_t CShutdownableSocket::read(void* buffer, uint64_t size) {
    if (!open_) {
        throw exc::runtime_exc_t("Socket has already been shut down.");
    }
    return device_->read(buffer, size);
}

uint64_t CShutdownableSocket::write(const void* buffer, uint64_t size) {
    if (!open_) {
        throw exc::runtime_exc_t("Socket has already been shut down.");
    }
    return device_->write(buffer, size);
}

void CShutdownableSocket::close() {
    Shutdown(kDefaultTimeoutSec);
}

void CShutdownableSocket::Shutdown(unsigned timeout_sec) {
    if (!open_) {
        return;
    }
    const int64_t start = realtime_ms();
    // The wait ends once more than `timeout_sec` whole seconds have passed.
    const int64_t limit_ms = (static_cast<int64_t>(timeout_sec) + 1) * 1000;
    try {
        for (;;) {
            const int64_t elapsed = realtime_ms() - start;
            const int64_t magnitude = elapsed < 0 ? -elapsed : elapsed;
            if (magnitude >= limit_ms) {
                throw exc::runtime_exc_t("Waiting for the connection closure timed out.");
            }
            char discarded[4];
            boost::system::error_code error;
            device_->read(discarded, sizeof(discarded), error, false, static_cast<int>(limit_ms - magnitude));
            // End of file is the peer's close. Any other transfer error means the connection is
            // already broken and nothing more can come; waiting on would only spin on it.
            if (error) {
                break;
            }
        }
    } catch (const std::exception& e) {
        logging::general_section().error_with_exception("Exception during wait for socket shutdown", e);
    }

    const socket_dev_t::socket_ptr_t socket = device_->GetSocket();
    if (::shutdown(socket->native_handle(), SHUT_RDWR) != 0) {
        const int reason = errno;
        if (reason == ENOTCONN) {
            logging::general_section().message("Unable to shutdown socket: remote has been closed");
        } else {
            logging::log_exception(posix::errno_exc_t("Can't shutdown socket", reason));
        }
    }
    open_ = false;
    device_->close();
}

}  // namespace io
