// api::tcp_io_dev_exc_wrap_t: wraps the byte device of a TCP connection so that every way in
// which the connection can end reaches the caller as one exception, exc::CCloseTCPConnection.
// The RPC client wraps its connected device in it:
//
//   auto dev = boost::make_shared<api::tcp_io_dev_exc_wrap_t>(connected);
//   dev->read(buffer, size);   // the device's count, or exc::CCloseTCPConnection
//
// A read or write whose result is 0 or -1 (the end of the stream, a device closed locally)
// throws exc::CCloseTCPConnection; an exception that carries trace event 5 (a connection closed
// by the peer) is replaced by a plain exc::CCloseTCPConnection (its texts are dropped); every
// other exception passes unchanged. Threads: as the wrapped device.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/closeable_dev.h"
#include "CommonLib/streams/io_dev.h"

namespace api {

class tcp_io_dev_exc_wrap_t : public io::io_dev_t, public io::closeable_dev_t {
public:
    // Keeps a share of the device.
    explicit tcp_io_dev_exc_wrap_t(boost::shared_ptr<io::io_dev_t> device);
    ~tcp_io_dev_exc_wrap_t() override;

    uint64_t read(void* buffer, uint64_t size) override;
    uint64_t write(const void* buffer, uint64_t size) override;
    // io::close_dev on a copy of the wrapped pointer: the device's close failures pass unchanged;
    // a device that cannot be closed gets close_dev's "dmn" line "IO device does not support
    // close method. Type: [<type>]" and nothing else. The wrapper keeps its pointer.
    void close() override;

private:
    const boost::shared_ptr<io::io_dev_t> device_;
};

}  // namespace api
