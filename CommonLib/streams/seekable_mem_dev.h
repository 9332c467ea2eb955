// io::seekable_mem_dev_t: what a memory device offers beyond reading and writing: its size, a
// position that can be set anywhere up to the end, and the bytes left from there. Every
// io::mem_dev_tt (mem_dev.h) is one, whatever its buffer kind.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/data_buffer.h"
#include "CommonLib/streams/io_dev.h"

namespace io {

class seekable_mem_dev_t : public io_dev_t {
public:
    ~seekable_mem_dev_t() override = default;

    // The buffer's size in bytes.
    virtual uint64_t size() const = 0;
    // The read/write position.
    virtual uint64_t get_pos() const = 0;
    // Sets the position to `offset` (the size itself allowed); beyond the end raises
    // exc::runtime_exc_t "Failed to seek memory stream pointer : out of the buffer (buffer
    // size '%1', current offset '%2', seek offset '%3')." and keeps the position.
    virtual void seek(uint64_t offset) = 0;
    // size - position; 0 when the position is at or past the end.
    virtual uint64_t remaining() const = 0;
    // The buffer as a data buffer for the pooled kind; empty for the array kinds.
    virtual boost::shared_ptr<buffers::IDataBuffer> get_data_buffer() const = 0;
};

namespace detail {
[[noreturn]] void throw_mem_seek_error(uint64_t size, uint64_t position, uint64_t offset);
[[noreturn]] void throw_mem_skip_error(uint64_t size, uint64_t position, uint64_t count);
}  // namespace detail

}  // namespace io
