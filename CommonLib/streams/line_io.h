// Line and block transfers over any byte device: the agent line protocol reads and writes its
// lines with them.
//
//   std::string line;
//   while (io::read_line(*dev, line)) {   // "abc\r\n" gives "abc"
//       ...
//   }
//   io::write_block(*dev, "Exit\n", 5);
//
// read_line reads one byte per device read, so no byte after the line end is taken from the
// device. Exceptions of the device pass through unchanged. A device is used by one thread at
// a time.
#pragma once

#include <cstdint>
#include <string>

#include "CommonLib/streams/data_buffer.h"
#include "CommonLib/streams/io_dev.h"

namespace io {

// Clears `line`, then reads one byte at a time: '\r' is skipped; '\n' or a NUL byte ends the
// line and is not stored; a read that returns 0 (end of stream, an interrupted pipe) ends it
// too. True when at least one character was stored: an empty line gives false.
bool read_line(io_dev_t& dev, std::string& line);

// One write call of the whole block; true when the device reports `size` bytes written.
bool write_block(io_dev_t& dev, const void* data, uint64_t size);

// One read of up to the buffer's size into it; a count below the size shrinks the buffer to
// the count. True when the count is positive.
bool read_buffer(io_dev_t& dev, buffers::IDataBuffer& buffer);

// One write of the buffer's bytes; true when all of them were written.
bool write_buffer(io_dev_t& dev, const buffers::IConstDataBuffer& buffer);

}  // namespace io
