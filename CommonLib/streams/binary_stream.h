// io::binary_stream_tt: the stream that value encoders and decoders work on, a forwarding
// device (io::io_dev_redirector_t) over any byte device. Encoders take it as its base
// io::io_dev_redirector_t and never see the device beneath:
//
//   io::binary_stream_tt stream(dev);
//   io::write_string(stream, "abc");       // value_encoding.h
//   io::write_exact(stream, &word, 4);     // exact_transfer.h
//
// A stream never closes its device (its owner does, close_dev.h). Copies share the device.
// No lock: a stream and its device are used by one thread at a time.
#pragma once

#include <utility>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/io_dev_redirector.h"

namespace io {

// The stream layer over a forwarding device B; nothing of its own.
template <typename B>
class basic_binary_stream_tt : public B {
public:
    using B::B;
    ~basic_binary_stream_tt() override = default;
};

class binary_stream_tt : public basic_binary_stream_tt<io_dev_redirector_t> {
public:
    // Forwards to `dev`, which must not be empty; keeps a second reference for the typed
    // accessors of derived streams.
    explicit binary_stream_tt(boost::shared_ptr<io_dev_t> dev)
        : basic_binary_stream_tt<io_dev_redirector_t>(dev), stream_dev_(std::move(dev)) {}
    binary_stream_tt(const binary_stream_tt&) = default;
    binary_stream_tt& operator=(const binary_stream_tt&) = delete;
    // Drops its own reference, then the forwarding part's.
    ~binary_stream_tt() override = default;

protected:
    // The device, for derived streams that cast it to the class they expect.
    const boost::shared_ptr<io_dev_t>& stream_dev() const { return stream_dev_; }

private:
    boost::shared_ptr<io_dev_t> stream_dev_;
};

}  // namespace io
