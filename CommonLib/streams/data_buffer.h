// The two views of a byte buffer that code hands around without knowing its kind (a pooled
// buffer, a plain array): buffers::IConstDataBuffer to read it, buffers::IDataBuffer to fill
// and resize it.
//
//   void fill(buffers::IDataBuffer& buffer) {
//       buffer.Resize(4);
//       std::memcpy(buffer.GetData(), "abcd", 4);
//   }
//
// A buffer is used by one thread at a time.
#pragma once

#include <cstdint>

namespace buffers {

class IConstDataBuffer {
public:
    virtual ~IConstDataBuffer() = default;
    // The first byte; null when the buffer holds no storage.
    virtual const char* GetData() const = 0;
    // The logical size in bytes.
    virtual uint64_t GetSize() const = 0;
};

class IDataBuffer : public IConstDataBuffer {
public:
    using IConstDataBuffer::GetData;
    // The first byte, writable; null when the buffer holds no storage.
    virtual char* GetData() = 0;
    // Makes the logical size `size`, keeping the first min(old size, size) bytes. Allocation
    // failures are exceptions and leave the buffer as it was.
    virtual void Resize(uint64_t size) = 0;
};

}  // namespace buffers
