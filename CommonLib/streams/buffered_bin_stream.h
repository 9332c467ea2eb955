// io::buffered_bin_stream_tt: a binary stream with a write cache (buffered_io_dev.h) between it
// and its device, made in one step. Connection set-ups write a whole step through it, then
// flush; a read through the stream flushes first, so a request is out before its answer is
// awaited:
//
//   io::buffered_bin_stream_tt stream(socket);
//   io::write_string(stream, name);
//   SendPositiveAck(stream);
//   stream.flush();
//
// No lock: one thread uses a stream at a time.
#pragma once

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/buffered_io_dev.h"

namespace io {

class buffered_bin_stream_tt : public binary_stream_tt {
public:
    // Selects the constructor that adds no cache.
    struct without_cache_t {};

    // Over a new cache of 1048576 bytes, flushing before reads, before `device`.
    explicit buffered_bin_stream_tt(const boost::shared_ptr<io_dev_t>& device);
    // Straight over `device`; flush() then works only when `device` is a buffered_io_dev_t.
    buffered_bin_stream_tt(const boost::shared_ptr<io_dev_t>& device, without_cache_t);

    // buffered_io_dev_t::flush of the stream's device. A device that is no buffered_io_dev_t
    // raises exc::runtime_exc_t "Failed to cast binary stream device to buffered device object.".
    void flush();
};

}  // namespace io
