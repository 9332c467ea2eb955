// io::message::CSerializationStream: a bounded cursor over the bytes of a blob, through which a
// generic message writes its values into its header block and reads them back. It never grows
// the blob: a transfer that does not fit fails and leaves the position where it was:
//
//   io::message::CSerializationStream cursor(header_block);
//   cursor.Write(&marker, 1);
//   value->Write(cursor);
//
// Lives for one message read or write; keeps the blob alive. One thread at a time.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

namespace io {
namespace message {

class Blob;

class CSerializationStream {
public:
    // Over the blob's bytes as they are now (data and length taken here), position 0. An empty
    // pointer raises exc::runtime_exc_t "CSerializationStream::CSerializationStream(): Incorrect
    // parameter <data: {null}>".
    explicit CSerializationStream(boost::shared_ptr<Blob> blob);

    // Copies `n` bytes in at the position and moves past them; n = 0 does nothing. More than
    // the bytes left (a negative n included) raises exc::runtime_exc_t
    // "CSerializationStream::Write(): Failed to write into buffer, not enough space".
    void Write(const void* data, int32_t n);
    // Copies `n` bytes out; more than are left raises exc::runtime_exc_t
    // "CSerializationStream::Read(): Failed to read from buffer, not enough data".
    void Read(void* data, int32_t n);
    // Moves past `n` bytes and returns where they start, so a value can take them without a
    // copy; the rule and error of Read (valid while the cursor lives).
    const char* consume(uint64_t n);

    int32_t position() const { return position_; }
    // The bytes left after the position.
    uint32_t remaining() const { return static_cast<uint32_t>(length_ - position_); }

private:
    boost::shared_ptr<Blob> blob_;
    char* data_;
    int32_t length_;
    int32_t position_ = 0;
};

}  // namespace message
}  // namespace io
