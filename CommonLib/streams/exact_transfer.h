// Exact transfers on a stream: one read or write of the full size, and an error when the
// device moved fewer bytes. Used for raw words of binary forms.
//
//   int64_t seconds = 0;
//   io::read_exact(stream, &seconds, sizeof seconds);
#pragma once

#include <cstdint>

#include "CommonLib/streams/io_dev_redirector.h"

namespace io {

// One read of `size` bytes; a different count raises exc::runtime_exc_t
// "Failed to retrieve value from the binary stream: received less bytes (%1) than expected (%2).".
// Exceptions of the device pass through.
void read_exact(io_dev_redirector_t& stream, void* buffer, uint64_t size);

// One write of `size` bytes; a different count raises exc::runtime_exc_t
// "Failed to write value to the binary stream: written less bytes (%1) than expected (%2).".
// Exceptions of the device pass through.
void write_exact(io_dev_redirector_t& stream, const void* buffer, uint64_t size);

}  // namespace io
