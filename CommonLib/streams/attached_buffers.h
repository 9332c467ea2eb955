// The interfaces through which attached buffers travel beside a CBufWriter / CBufReader block:
// shared byte arrays that are sent after the block instead of inside it, each as a 4-byte
// little-endian count and its bytes.
//
//   writer.AddBufferPtr(payload);
//   writer.WriteBufferPtrs(sink);             // count, bytes; count, bytes; ...
//   reader.ReadBufferPtrs(source, 1);
//   auto payload = reader.ReadBufferPtr();
//
// Implementations belong to the channel that carries the block; none of them locks for the
// buffer classes, which use one at a time from one thread.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"

namespace cnt {

// Where attached buffers are read from.
class IBufferSource {
public:
    virtual ~IBufferSource() = default;
    // Fills exactly `size` bytes at `buffer` or raises; `wait` is the source's own argument
    // (CBufReader passes 180 for a count and 1800 for the data that follows it).
    virtual void Read(void* buffer, uint64_t size, int wait) = 0;
};

// Where attached buffers are written to.
class IBufferSink {
public:
    virtual ~IBufferSink() = default;
    // Takes exactly `size` bytes from `buffer` or raises.
    virtual void Write(const void* buffer, uint64_t size) = 0;
};

// Where a reader gets the storage of a buffer it is about to read.
class IBufferAllocator {
public:
    virtual ~IBufferAllocator() = default;
    // A shared array of exactly `size` bytes.
    virtual boost::shared_ptr<array_t<char>> Allocate(uint64_t size) = 0;
};

}  // namespace cnt
