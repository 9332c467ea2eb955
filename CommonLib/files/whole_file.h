// Whole-file helpers: a complete text written to, or a complete file read from, any IIoFile
// (posix::posix_file_t), from its current position and in pieces of at most 1024 bytes:
//
//   write_all_file(*posix::posix_file_t::CreateOrOpen(path), text);
//   std::string content;
//   read_all_file(*posix::posix_file_t::OpenForRead(path), content);
//
// Failures keep the caught exception and add one trace line naming "IIoFile" (texts below).
// The helpers keep no state; a file is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "CommonLib/threads/io_file.h"

// Writes `data` at the file's position in pieces of at most 1024 bytes, in order. A failure gets
// the trace line "IIoFile: Failed to write all file.".
void write_all_file(IIoFile& file, const std::string& data);

// Reads the file from its position into `buffer` (room for `capacity` bytes) until a read gives
// nothing and returns the count. A file larger than the capacity raises exc::runtime_exc_t "Size
// of buffer [%1] less than file size [%2]"; data beyond the capacity (a file that grew) "The size
// of the data read [%1] has exceeded the buffer size [%2]"; every failure gets the trace line
// "IIoFile: Failed to read all file into buffer.". With `zero_fill` the rest of the buffer up to
// the capacity is set to zero.
uint64_t read_all_file(IIoFile& file, void* buffer, uint64_t capacity, bool zero_fill);

// The whole file as a text of the file's size (a file that shrank meanwhile leaves zero bytes at
// the end). A failure gets the trace line "IIoFile: Failed to read all file into string.".
void read_all_file(IIoFile& file, std::string& out);
