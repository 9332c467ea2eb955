// io::CThrottledIoDev: a byte device that passes every read and write of another device through
// the primary channel of a throttling context (network_trottling_ctx.h):
//
//   auto device = boost::make_shared<io::CThrottledIoDev>(socket_device, context);
//   device->write(data, size);   // in chunks at the context's write limit, or whole without one
//
// Failures of the wrapped device pass with the trace line "Failed to read data from throttled
// device." / "Failed to write data into throttled device.". Used like the wrapped device: one
// reader and one writer at a time unless that device allows more.
#pragma once

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/streams/io_dev.h"
#include "network/network_trottling_ctx.h"
#include "network/socket_perf_events.h"

namespace io {

class CThrottledIoDev : public io_dev_t, public closeable_dev_t {
public:
    CThrottledIoDev(boost::shared_ptr<io_dev_t> device, boost::shared_ptr<CNetworkTrottlingCtx> context);
    // Lets go of the context, then of the device.
    ~CThrottledIoDev() override;
    CThrottledIoDev(const CThrottledIoDev&) = delete;
    CThrottledIoDev& operator=(const CThrottledIoDev&) = delete;

    uint64_t read(void* buffer, uint64_t size) override;
    uint64_t write(const void* buffer, uint64_t size) override;
    // io::close_dev on a copy of the wrapped device's reference: closes it when it can be closed
    // (else the information line of close_dev); the device's own reference stays.
    void close() override;

private:
    boost::shared_ptr<io_dev_t> device_;
    boost::shared_ptr<CNetworkTrottlingCtx> context_;
    const net::SSocketPerfEventFlags perf_enabled_;
};

}  // namespace io
