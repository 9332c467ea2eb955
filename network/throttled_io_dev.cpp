/*
 * Hands the reads and writes of one device to a throttling context, which gets the wrapped device
 * anew with each call and does the transfer itself. No transfer state is kept here; failures
 * derived from std::exception gain a trace line on their way out.
 */
#include "network/throttled_io_dev.h"

#include <exception>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/streams/close_dev.h"

namespace io {

CThrottledIoDev::CThrottledIoDev(boost::shared_ptr<io_dev_t> device,
                                 boost::shared_ptr<CNetworkTrottlingCtx> context)
    : device_(std::move(device)), context_(std::move(context)) {}

CThrottledIoDev::~CThrottledIoDev() {
    context_.reset();
    device_.reset();
}

uint64_t CThrottledIoDev::read(void* buffer, uint64_t size) {
    try {
        return context_->Read(device_, buffer, size);
    } catch (const std::exception& e) {
        // Has to throw: no count is returned after this point.
        exc::rethrow_with_trace("Failed to read data from throttled device.", e);
    }
}

uint64_t CThrottledIoDev::write(const void* buffer, uint64_t size) {
    try {
        return context_->Write(device_, buffer, size);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to write data into throttled device.", e);
    }
}

void CThrottledIoDev::close() {
    boost::shared_ptr<io_dev_t> device = device_;
    close_dev(device);
}

}  // namespace io
