#include "CommonLib/streams/seekable_mem_dev.h"

#include "CommonLib/errors/runtime_exc.h"

namespace io {
namespace detail {

void throw_mem_seek_error(uint64_t size, uint64_t position, uint64_t offset) {
    throw exc::runtime_exc_t(
        "Failed to seek memory stream pointer : out of the buffer (buffer size '%1', current offset '%2', "
        "seek offset '%3').",
        size, position, offset);
}

void throw_mem_skip_error(uint64_t size, uint64_t position, uint64_t count) {
    throw exc::runtime_exc_t(
        "Failed to seek memory stream pointer : out of the buffer (buffer size '%1', current offset '%2', "
        "seek size '%3').",
        size, position, count);
}

}  // namespace detail
}  // namespace io
