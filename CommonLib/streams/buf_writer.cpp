/*
 * Appends little-endian values to a shared array and, separately, sends a list of attached buffers
 * through a sink. The typed writers end in Write, the one place that grows the array, while
 * length_ marks where the written data ends inside it. The in-place block bypasses Write: room is
 * made first, BeginBlock hands out an address, the caller fills it, and EndBlock stores the count
 * and moves length_.
 */
#include "CommonLib/streams/buf_writer.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/kavor_internal_error.h"
#include "CommonLib/streams/attached_buffers.h"

namespace cnt {

namespace {

// Stores the lowest byte first whatever the byte order of the host; 300 in 4 bytes becomes 2C 01
// 00 00.
void put_le(unsigned char* out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// The 32-bit length field of strings, binaries and attached buffers cannot hold more.
uint32_t length_field(uint64_t n, const char* what) {
    if (n > std::numeric_limits<uint32_t>::max()) {
        throw std::length_error(std::string("CBufWriter::") + what + ": longer than 4 GiB");
    }
    return static_cast<uint32_t>(n);
}

}  // namespace

CBufWriter::CBufWriter() : array_(boost::make_shared<array_t<char>>()) {}

void CBufWriter::Write(const void* data, uint64_t n) {
    if (n == 0) {
        return;
    }
    // Leaving out one growth step as well keeps both the sum and the rounding up below from
    // wrapping around to a small size.
    if (n > std::numeric_limits<uint64_t>::max() - kGrowthStep - length_) {
        throw std::length_error("CBufWriter::Write: total length too large");
    }
    const uint64_t need = length_ + n;
    if (need > array_->size()) {
        // Rounds up to whole steps: a need of 1048577 gives (1 + 1) * 1048576 = 2097152, while
        // exactly 1048576 stays as it is. Many small writes therefore share one resize.
        const uint64_t room = need % kGrowthStep == 0 ? need : (need / kGrowthStep + 1) * kGrowthStep;
        array_->resize(static_cast<size_t>(room), '\0');
    }
    std::memcpy(array_->data() + length_, data, static_cast<size_t>(n));
    length_ = need;
}

void CBufWriter::WriteInt32(int value) {
    unsigned char bytes[4];
    put_le(bytes, static_cast<uint32_t>(value), sizeof bytes);
    Write(bytes, sizeof bytes);
}

void CBufWriter::WriteInt64(int64_t value) {
    WriteUInt64(static_cast<uint64_t>(value));
}

void CBufWriter::WriteUInt64(uint64_t value) {
    unsigned char bytes[8];
    put_le(bytes, value, sizeof bytes);
    Write(bytes, sizeof bytes);
}

void CBufWriter::WriteString(const std::string& value) {
    WriteBinary(value.size(), value.data());
}

void CBufWriter::WriteBinary(uint64_t n, const void* data) {
    const uint32_t count = length_field(n, "WriteBinary");
    // A count above 2147483647 turns negative as an int, but its four bytes are unchanged and the
    // reader takes them as unsigned.
    WriteInt32(static_cast<int>(count));
    Write(data, n);
}

void CBufWriter::Append(const CBufWriter& other) {
    if (&other == this) {
        // Growing the array would move the bytes being copied: copy them out first.
        const auto copy = GetData();
        Write(copy->data(), copy->size());
        return;
    }
    Write(other.array_->data(), other.length_);
}

boost::shared_ptr<array_t<char>> CBufWriter::GetData() const {
    // Bounded by length_ and not by the array's size: after writing 3 bytes the array holds
    // 1048576, yet the copy holds 3.
    return boost::make_shared<array_t<char>>(array_->begin(),
                                             array_->begin() + static_cast<std::ptrdiff_t>(length_));
}

void CBufWriter::AddBufferPtr(boost::shared_ptr<array_t<char>> buffer) {
    buffers_.push_back(std::move(buffer));
}

void CBufWriter::WriteBufferPtrs(IBufferSink& sink) const {
    for (const auto& buffer : buffers_) {
        // A null entry is sent as a zero count and not skipped, so the receiver still gets one
        // buffer per list entry and the order holds.
        const uint64_t size = buffer ? buffer->size() : 0;
        unsigned char count[4];
        put_le(count, length_field(size, "WriteBufferPtrs"), sizeof count);
        sink.Write(count, sizeof count);
        if (size != 0) {
            sink.Write(buffer->data(), size);
        }
    }
}

void CBufWriter::Clear() {
    length_ = 0;
    // The array is emptied in place, so a holder of the pointer from GetBuffer sees it become
    // empty too. The attached buffers stay, unlike in Reset.
    array_->clear();
    block_slot_.reset();
}

void CBufWriter::Reset() {
    buffers_.clear();
    length_ = 0;
    block_slot_.reset();
}

boost::shared_ptr<CBufWriter> CBufWriter::Clone() const {
    auto copy = boost::make_shared<CBufWriter>();
    copy->length_ = length_;
    copy->array_ = boost::make_shared<array_t<char>>(*array_);
    // Copies the pointers only: a byte changed in an attached buffer shows in both writers, while
    // adding to one list leaves the other alone.
    copy->buffers_ = buffers_;
    return copy;
}

bool CBufWriter::AdoptLargerBuffer(const boost::shared_ptr<array_t<char>>& larger) {
    if (!larger || !array_ || larger->size() <= array_->size()) {
        return false;
    }
    // Only the bytes below length_ move. Data already placed in an open block lies beyond it and
    // is not carried over, so the switch belongs before the block is filled.
    if (length_ != 0) {
        std::memcpy(larger->data(), array_->data(), static_cast<size_t>(length_));
    }
    array_ = larger;
    return true;
}

char* CBufWriter::BeginBlock() {
    // Testing the size first keeps the subtraction from wrapping below zero for an array shorter
    // than 4 bytes.
    if (array_->size() < 4 || length_ > array_->size() - 4) {
        throw exc::CKavorInternalError("CBufWriter: block does not fit the buffer");
    }
    block_slot_ = length_;
    return array_->data() + length_ + 4;
}

void CBufWriter::EndBlock(uint32_t n) {
    if (!block_slot_) {
        return;
    }
    const uint64_t size = array_->size();
    const uint64_t slot = *block_slot_;
    // The length must stay within the array, or GetData would hand out bytes beyond it.
    if (size < 4 || slot > size - 4 || length_ > size - 4 || n > size - 4 - length_) {
        throw exc::CKavorInternalError("CBufWriter: block does not fit the buffer");
    }
    // With a length of 10 and n = 20, offset 10 receives 14 00 00 00, the data occupies offsets 14
    // to 33, and the length becomes 34.
    put_le(reinterpret_cast<unsigned char*>(array_->data() + slot), n, 4);
    length_ += uint64_t{n} + 4;
    // Closing the block makes a repeated EndBlock do nothing instead of adding to the length
    // twice.
    block_slot_.reset();
}

}  // namespace cnt
