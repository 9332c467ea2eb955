// cnt::CBufWriter: appends typed values to a growing byte array that is then shipped as a
// blob (exception blobs, protocol payloads). Integers are little-endian, strings and binaries
// are a 4-byte length and the bytes; CBufReader (buf_reader.h) reads them back.
//
//   cnt::CBufWriter w;
//   w.WriteByte(true);
//   w.WriteInt32(-2);
//   w.WriteString("abc");
//   boost::shared_ptr<cnt::array_t<char>> blob = w.GetData();  // 01 FE FF FF FF 03 00 00 00 61 62 63
//
// Beside the block it keeps a list of attached buffers (attached_buffers.h), shared arrays
// that travel after the block instead of inside it.
//
// Invariant: bytes [0, GetLength()) of the array are the written data; the bytes after them up
// to the array's size are zero or left over and never handed out.
//
// A value class without a lock: one thread uses a writer at a time. The arrays it hands out
// (GetData, attached buffers) must not change while another thread reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"

namespace cnt {

class IBufferSink;

class CBufWriter {
public:
    using buffer_list_t = std::list<boost::shared_ptr<array_t<char>>>;

    // The array grows in steps of this many bytes.
    static constexpr uint64_t kGrowthStep = 1048576;

    // Length 0 over a new empty shared array, no attached buffers, no open block.
    CBufWriter();

    // Appends `n` raw bytes; the array grows to the next multiple of 1 MiB that holds them
    // (new bytes zero-filled) and never shrinks. A total beyond what can be allocated raises
    // std::length_error; allocation failures propagate.
    void Write(const void* data, uint64_t n);
    // One byte, the low 8 bits of `value` (a bool gives 0 or 1).
    template <typename T>
    void WriteByte(T value) {
        const auto b = static_cast<unsigned char>(value);
        Write(&b, 1);
    }
    // 4 bytes, little-endian (a uint32_t passes through unchanged).
    void WriteInt32(int value);
    // 8 bytes, little-endian.
    void WriteInt64(int64_t value);
    void WriteUInt64(uint64_t value);
    // The byte count as 4 unsigned little-endian bytes, then the bytes (no terminator;
    // embedded zero bytes included). A string of 4 GiB or more raises std::length_error.
    void WriteString(const std::string& value);
    // `n` as 4 unsigned little-endian bytes, then `n` bytes from `data`. An `n` of 4 GiB or
    // more raises std::length_error before anything is written.
    void WriteBinary(uint64_t n, const void* data);
    // The bytes `other` has written (not its attached buffers); `other` may be this writer.
    void Append(const CBufWriter& other);

    // A new shared array holding exactly the bytes written.
    boost::shared_ptr<array_t<char>> GetData() const;
    uint64_t GetLength() const { return length_; }
    // The array itself; its size may exceed the length.
    const boost::shared_ptr<array_t<char>>& GetBuffer() const { return array_; }

    // Attached buffers, in the order they were added (shared, not copied).
    void AddBufferPtr(boost::shared_ptr<array_t<char>> buffer);
    const buffer_list_t& GetBufferPtrs() const { return buffers_; }
    // Every attached buffer in list order through `sink`: its byte count as 4 unsigned
    // little-endian bytes, then its bytes; an empty (or null) buffer gives the count 0 only.
    // A buffer of 4 GiB or more raises std::length_error; the sink's failures propagate.
    void WriteBufferPtrs(IBufferSink& sink) const;

    // Length 0 and the array's size 0 (its allocation stays); the open block is dropped.
    void Clear();
    // Drops every attached buffer and sets the length to 0 (the array keeps its size); the
    // open block is dropped.
    void Reset();
    // A new writer with the same length, its own deep copy of the array (same size) and a
    // copy of the attached list (the buffers themselves shared); no block open in it.
    boost::shared_ptr<CBufWriter> Clone() const;
    // When `larger` is larger than the current array and neither pointer is empty, copies the
    // written bytes to its start, switches to it and returns true; otherwise changes nothing
    // and returns false.
    bool AdoptLargerBuffer(const boost::shared_ptr<array_t<char>>& larger);

    // An in-place block: BeginBlock records the 4 bytes at offset GetLength() as the block's
    // length slot and returns the address just after them, where the caller writes the data;
    // EndBlock(n) stores n in the slot and adds n + 4 to the length (nothing without an open
    // block). Neither grows the array: the caller first makes room for length + 4 + n bytes
    // (AdoptLargerBuffer). A block that does not fit the array raises
    // exc::CKavorInternalError instead of writing past it ("CBufWriter: block does not fit
    // the buffer"). The returned address is valid until the array changes.
    char* BeginBlock();
    void EndBlock(uint32_t n);

private:
    uint64_t length_ = 0;
    boost::shared_ptr<array_t<char>> array_;
    // Offset of the open block's length slot (an offset, so it survives a switch of arrays).
    boost::optional<uint64_t> block_slot_;
    buffer_list_t buffers_;
};

}  // namespace cnt
