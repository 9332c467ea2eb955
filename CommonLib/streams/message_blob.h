// io::message::Blob: the bulk-data value of a generic message, a byte buffer taken from the
// buffer pool (bufs_pool.h) as a pooled buffer (pooled_buf.h). It also holds a message's own
// header block while the message is written or read. Wire form: u32 length, then the bytes.
// Text: "(Blob) Length = " + length + ", Capacity = " + capacity.
//
//   auto blob = io::message::Blob::Create(65536, io::message::Blob::kZeroFill, pool);
//   std::memcpy(blob->GetData(), data, 65536);
//   message->Set(kBufferField, blob);
//   boost::shared_ptr<io::block::CPooledBuf> bytes = blob->Detach();   // no copy
//
// The length never exceeds the capacity, the size of the pooled buffer (0 while there is
// none). A blob holds at most kMaxSize bytes; an operation that would make or reserve more
// raises exc::CKavorInternalError (message, stack, logged when built) whose text names
// kMaxSize + 1 as the "Max blob size", and leaves the blob unchanged.
//
// Reading: the length read makes room only for bytes that have arrived (pieces of at most
// 1 MiB) unless the blob already has the capacity, so a peer's length alone never reserves
// memory; a short stream raises the exact-read error and leaves the blob empty.
//
// A blob keeps its pool alive; its buffer goes back to the pool when its last holder lets go.
// No lock: one thread changes a blob at a time; the pool is safe for concurrent use.
#pragma once

#include <cstdint>
#include <string>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/bufs_pool.h"
#include "CommonLib/streams/message_data.h"
#include "CommonLib/streams/pooled_buf.h"

namespace io {
namespace message {

class Blob : public IMessageData, private boost::noncopyable {
public:
    using pool_ptr_t = boost::shared_ptr<block::bufs_pool_t>;
    using buffer_ptr_t = boost::shared_ptr<block::CPooledBuf>;

    static constexpr uint64_t kMaxSize = 2147483642;
    // The fill argument: zero the bytes, or leave them as the pool gives them.
    static constexpr int kZeroFill = 1;
    static constexpr int kNoFill = 2;

    // Empty (no buffer, length 0), bound to `pool`. An empty pool raises exc::CKavorInternalError
    // "boost::shared_ptr<io::block::bufs_pool_t> is null".
    explicit Blob(pool_ptr_t pool);
    // `size` bytes from `pool`, zeroed when `fill` is kZeroFill. Errors: the empty pool as
    // above; above kMaxSize "Failed to create blob. Max blob size: [2147483643], New blob
    // size: [%1]". Size 0 takes no buffer.
    Blob(uint64_t size, int fill, pool_ptr_t pool);
    // A copy of `size` bytes at `data`, from the process-wide pool (bufs_pool_t::instance and
    // its failures); the size limit as above.
    Blob(const void* data, uint64_t size);
    // Over `buffer` as it is, bound to the pool it came from; `length` must not exceed its
    // size. An empty buffer raises the empty-pool error.
    Blob(buffer_ptr_t buffer, uint64_t length);

    static boost::shared_ptr<Blob> Create();
    static boost::shared_ptr<Blob> Create(pool_ptr_t pool);
    static boost::shared_ptr<Blob> Create(uint64_t size, int fill);
    static boost::shared_ptr<Blob> Create(uint64_t size, int fill, pool_ptr_t pool);
    static boost::shared_ptr<Blob> Create(const void* data, uint64_t size);

    // The first byte; null without a buffer.
    char* GetData();
    const char* GetData() const;
    uint64_t GetLength() const { return length_; }
    uint64_t GetCapacity() const;
    const pool_ptr_t& GetPool() const { return pool_; }

    // Makes the length `size`: 0 drops the buffer; within the capacity only the length moves;
    // beyond it the buffer grows keeping its bytes (a new one's bytes are not initialised).
    // Above kMaxSize: "Failed to resize buffer. Max blob size: [2147483643], New blob size:
    // [%1]".
    void Resize(uint64_t size);
    // Makes the capacity at least `size`, the length unchanged; 0 does nothing. Above kMaxSize:
    // "Failed to reserve buffer. Max blob size: [2147483643], Reserve size: [%1]".
    void Reserve(uint64_t size);
    // The buffer cut to the length (empty when there is none); the blob is left empty.
    buffer_ptr_t Detach();

    uint8_t GetType() const override { return kBlob; }
    // The length + 4; the cast error above 4294967295.
    uint32_t GetSize() const override;
    void Write(CSerializationStream& stream) const override;
    void Read(CSerializationStream& stream) override;
    void Write(io_dev_redirector_t& stream) const override;
    void Read(io_dev_redirector_t& stream) override;
    std::string ToString() const override;

    // The creation error for a size above kMaxSize; nothing otherwise.
    static void check_new_size(uint64_t size);

    // Reads exactly `size` bytes from `stream` as the blob's content (the limit and the piece
    // rule of Read apply): the payload part of Read.
    void read_content(io_dev_redirector_t& stream, uint64_t size);

private:
    pool_ptr_t pool_;
    buffer_ptr_t buffer_;  // empty while the blob has never held data
    uint64_t length_ = 0;
};

}  // namespace message
}  // namespace io
