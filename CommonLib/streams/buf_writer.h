// cnt::CBufWriter: appends typed values to a growing byte array that is then shipped as a
// blob (exception blobs, protocol payloads). Integers are little-endian, strings are a 4-byte
// length and the bytes; CBufReader (buf_reader.h) reads them back.
//
//   cnt::CBufWriter w;
//   w.WriteByte(true);
//   w.WriteInt32(-2);
//   w.WriteString("abc");
//   boost::shared_ptr<cnt::array_t<char>> blob = w.GetData();  // 01 FE FF FF FF 03 00 00 00 61 62 63
//
// A value class without a lock: one thread uses a writer at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"

namespace cnt {

class CBufWriter {
public:
    // The array grows in steps of this many bytes.
    static constexpr uint64_t kGrowthStep = 1048576;

    // Length 0 over a new empty shared array.
    CBufWriter();

    // Appends `n` raw bytes; the array grows to the next multiple of 1 MiB that holds them
    // (new bytes zero-filled) and never shrinks. Allocation failures propagate.
    void Write(const void* data, uint64_t n);
    // One byte, the low 8 bits of `value` (a bool gives 0 or 1).
    template <typename T>
    void WriteByte(T value) {
        const auto b = static_cast<unsigned char>(value);
        Write(&b, 1);
    }
    // 4 bytes, little-endian.
    void WriteInt32(int value);
    // The byte count as 4 unsigned little-endian bytes, then the bytes (no terminator;
    // embedded zero bytes included). A string of 4 GiB or more raises std::length_error.
    void WriteString(const std::string& value);

    // A new shared array holding exactly the bytes written.
    boost::shared_ptr<array_t<char>> GetData() const;
    uint64_t GetLength() const { return length_; }
    // The array itself; its size may exceed the length.
    const boost::shared_ptr<array_t<char>>& GetBuffer() const { return array_; }

private:
    uint64_t length_ = 0;
    boost::shared_ptr<array_t<char>> array_;
};

}  // namespace cnt
