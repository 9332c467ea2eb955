/*
 * Sends both transfer directions of a wrapped device through one template, which judges the
 * returned count and any exception, so reads and writes follow the same rules for an ended
 * connection.
 */
#include "network/tcp_io_dev_exc_wrap.h"

#include <utility>

#include "CommonLib/errors/close_tcp_connection.h"
#include "CommonLib/errors/exc_operations.h"
#include "CommonLib/errors/trace_info.h"
#include "CommonLib/streams/close_dev.h"

namespace api {

namespace {

constexpr uint64_t kClosedMarker = static_cast<uint64_t>(-1);

template <typename Transfer>
uint64_t transfer_or_close(Transfer transfer) {
    try {
        const uint64_t result = transfer();
        // A device that returns 0 for a transfer of size 0 is taken as closed as well.
        if (result == 0 || result == kClosedMarker) {
            throw exc::CCloseTCPConnection();
        }
        return result;
    } catch (const exc::CCloseTCPConnection&) {
        // Also passes on the throw above, without the trace test below.
        throw;
    } catch (const std::exception& e) {
        if (exc::has_trace_event(exc::connection_closed, e)) {
            throw exc::CCloseTCPConnection();
        }
        throw;
    }
}

}  // namespace

tcp_io_dev_exc_wrap_t::tcp_io_dev_exc_wrap_t(boost::shared_ptr<io::io_dev_t> device)
    : device_(std::move(device)) {}

tcp_io_dev_exc_wrap_t::~tcp_io_dev_exc_wrap_t() = default;

uint64_t tcp_io_dev_exc_wrap_t::read(void* buffer, uint64_t size) {
    return transfer_or_close([&] { return device_->read(buffer, size); });
}

uint64_t tcp_io_dev_exc_wrap_t::write(const void* buffer, uint64_t size) {
    return transfer_or_close([&] { return device_->write(buffer, size); });
}

void tcp_io_dev_exc_wrap_t::close() {
    // `device_` is const, so close_dev gets a pointer of its own.
    boost::shared_ptr<io::io_dev_t> copy = device_;
    io::close_dev(copy);
}

}  // namespace api
