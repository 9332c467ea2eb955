// CBufReader: takes typed values out of a byte array written by cnt::CBufWriter
// (buf_writer.h), with a bound on every length it accepts, so a damaged or hostile blob can
// neither read past its end nor make the reader reserve more than the maximum data size.
//
//   CBufReader r(blob);
//   const bool flag = r.ReadBool();
//   const int value = r.ReadInt32();
//   const std::string text = r.ReadString();
//
// Failures are exc::runtime_exc_t:
//   no buffer            "CBufReader buffer not initialized."
//   past the end         "Out of the buffer, buffer size '%1', struct size '%2', buffer pointer '%3'."
//   string too long      "Invalid length of the string '%1'."
//   binary too long      "Invalid length of the binary data '%1'."
//   no attached buffer   "ReadBufferPtr: index out of range"
// and each typed read adds its own trace line (see below). A length is checked against the
// maximum data size and against the bytes left before any memory is reserved for it. The
// position has already moved past whatever was consumed before a failure.
//
// Beside the block it hands out attached buffers (attached_buffers.h) read from a byte source.
//
// A value class without a lock: one thread uses a reader at a time; the array it reads must
// not change meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"

namespace cnt {
class IBufferAllocator;
class IBufferSource;
}  // namespace cnt

class CBufReader {
public:
    // The compiled-in default of the agent option BufReaderMaxDataSize (500 MiB).
    static constexpr uint64_t kDefaultMaxDataSize = 524288000;
    // The largest string or binary length a reader accepts unless given its own: the agent
    // option BufReaderMaxDataSize, read at each construction (CAgentOptions).
    static uint64_t default_max_data_size();

    // An empty reader: every read fails with "CBufReader buffer not initialized.".
    explicit CBufReader(uint64_t max_data_size = default_max_data_size());
    // Reads `buffer` (shared, not copied) from position 0.
    explicit CBufReader(boost::shared_ptr<cnt::array_t<char>> buffer,
                        uint64_t max_data_size = default_max_data_size());
    // An empty reader whose attached buffers (ReadBufferPtrs) get their storage from
    // `allocator`.
    explicit CBufReader(boost::shared_ptr<cnt::IBufferAllocator> allocator,
                        uint64_t max_data_size = default_max_data_size());

    // Replaces the buffer and sets the position to 0; the attached buffers stay.
    void SetBuffer(boost::shared_ptr<cnt::array_t<char>> buffer);

    // A pointer to the next `n` bytes inside the buffer (no copy); the position advances by n.
    const char* Read(uint64_t n);
    // 1 byte, true when not 0. Trace line "Failed to extract boolean value from buffer.".
    bool ReadBool();
    // 4 / 8 bytes little-endian. Trace line "Failed to extract integer value from buffer.".
    int ReadInt32();
    int64_t ReadInt64();
    // 4 bytes little-endian. Trace line "Failed to extract unsigned integer value from buffer.".
    uint32_t ReadUInt32();
    // A 4-byte unsigned length, then that many bytes; the text up to the first zero byte
    // among them. Trace line "Failed to extract multi-byte string from buffer .".
    std::string ReadString();

    // Binary data: a 4-byte unsigned length, then that many bytes. Every form adds the trace
    // line "Failed to extract binary content from buffer.".
    //
    // Into `out`, resized to exactly the length (any vector of char, cnt::array_t over the
    // wiping allocator included); `out` is unchanged on failure.
    template <typename Alloc>
    void ReadBinary(std::vector<char, Alloc>& out) {
        uint64_t count = 0;
        const char* data = ReadBinary(count);
        out.assign(data, data + count);
    }
    // Into caller memory of `capacity` bytes; returns the length. A length above the capacity
    // fails like one above the maximum data size, before anything is copied.
    uint64_t ReadBinary(void* out, uint64_t capacity);
    // A view: the pointer into the buffer, the length in `count`.
    const char* ReadBinary(uint64_t& count);

    // Reads `count` attached buffers from `source` and appends them to the attached list:
    // each as a 4-byte count (read with the argument 180), checked against the maximum data
    // size ("Invalid length of the binary data '%1'."), then its data (argument 1800) into
    // storage from the allocator or, without one, a new zero-filled array. The source's
    // failures propagate; buffers read before a failure stay attached.
    void ReadBufferPtrs(cnt::IBufferSource& source, uint64_t count);
    // The next attached buffer in list order; "ReadBufferPtr: index out of range" after the
    // last.
    boost::shared_ptr<cnt::array_t<char>> ReadBufferPtr();
    uint64_t GetBufferPtrCount() const { return buffers_.size(); }

    uint64_t GetPosition() const { return position_; }
    uint64_t GetMaxDataSize() const { return max_data_size_; }

private:
    // The 4-byte length of a binary or a string, checked against `limit`; the length's own
    // message raised with `format`.
    uint64_t ReadLength(uint64_t limit, const char* format);

    uint64_t max_data_size_;
    boost::shared_ptr<cnt::array_t<char>> buffer_;
    uint64_t position_ = 0;
    std::vector<boost::shared_ptr<cnt::array_t<char>>> buffers_;
    uint64_t next_buffer_ = 0;
    boost::shared_ptr<cnt::IBufferAllocator> allocator_;
};
