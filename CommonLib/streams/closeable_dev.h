// io::closeable_dev_t: the close capability of a byte device. Devices that can be ended (pipes,
// standard streams, sockets, TLS, the write cache) derive from it beside io::io_dev_t; memory
// devices, forwarding devices, binary streams and adapters do not. Owners close through
// io::close_dev and its forms (close_dev.h), which find the capability at run time:
//
//   class pipe_dev_t : public io::io_dev_t, public io::closeable_dev_t { ... };
//   io::close_dev(dev);   // calls pipe_dev_t::close, then empties dev
#pragma once

namespace io {

class closeable_dev_t {
public:
    // Ends the device. Failures are exceptions; whether a second call is harmless is the
    // device's own contract.
    virtual void close() = 0;
    virtual ~closeable_dev_t() = default;
};

}  // namespace io
