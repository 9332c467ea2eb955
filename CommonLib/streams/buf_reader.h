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
//   no buffer          "CBufReader buffer not initialized."
//   past the end       "Out of the buffer, buffer size '%1', struct size '%2', buffer pointer '%3'."
//   string too long    "Invalid length of the string '%1'."
// and each typed read adds its own trace line (see below). The position has already moved
// past whatever was consumed before a failure.
//
// A value class without a lock: one thread uses a reader at a time.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"

class CBufReader {
public:
    // The largest string length accepted (500 MiB), until the agent options supply theirs.
    static constexpr uint64_t kDefaultMaxDataSize = 524288000;
    static uint64_t default_max_data_size() { return kDefaultMaxDataSize; }

    // An empty reader: every read fails with "CBufReader buffer not initialized.".
    explicit CBufReader(uint64_t max_data_size = default_max_data_size());
    // Reads `buffer` (shared, not copied) from position 0.
    explicit CBufReader(boost::shared_ptr<cnt::array_t<char>> buffer,
                        uint64_t max_data_size = default_max_data_size());

    // Replaces the buffer and sets the position to 0.
    void SetBuffer(boost::shared_ptr<cnt::array_t<char>> buffer);

    // A pointer to the next `n` bytes inside the buffer (no copy); the position advances by n.
    const char* Read(uint64_t n);
    // 1 byte, true when not 0. Trace line "Failed to extract boolean value from buffer.".
    bool ReadBool();
    // 4 bytes little-endian as a signed int. Trace line "Failed to extract integer value from buffer.".
    int ReadInt32();
    // A 4-byte unsigned length (checked against the maximum data size before any data is
    // read), then that many bytes; the text up to the first zero byte among them.
    // Trace line "Failed to extract multi-byte string from buffer .".
    std::string ReadString();

    uint64_t GetPosition() const { return position_; }
    uint64_t GetMaxDataSize() const { return max_data_size_; }

private:
    uint64_t max_data_size_;
    boost::shared_ptr<cnt::array_t<char>> buffer_;
    uint64_t position_ = 0;
};
