// io::mem_dev_tt<B>: a byte device over a shared in-memory buffer with one read/write
// position, so that what can be written to a channel can be written into memory and taken
// out as a byte array, and a received array read back through the same decoders.
//
//   auto dev = boost::make_shared<io::mem_dev_tt<cnt::array_t<char>>>();
//   dev->write(header, 4);
//   boost::shared_ptr<cnt::array_t<char>> blob = dev->get_buffer();  // exactly the bytes written
//
// B is an array kind (cnt::array_t<char>, also over another allocator, such as the wiping one
// for key material) or the pooled data buffer io::block::CPooledBuf (pooled_buf.h), which grows
// through CPooledBuf::Resize and is also handed out as a data buffer by get_data_buffer. Not
// closeable, no lock: one thread uses the device at a time; holders that share the buffer take
// turns.
// Nothing here shrinks the buffer; 0 <= position <= size holds unless another holder shrinks it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"
#include "CommonLib/streams/pooled_buf.h"
#include "CommonLib/streams/seekable_mem_dev.h"

namespace io {

namespace detail {

// How the device reaches the bytes of its buffer kind: the array kinds.
template <typename B>
struct mem_buffer_traits {
    static uint64_t size(const B& buffer) { return buffer.size(); }
    static char* data(B& buffer) { return buffer.data(); }
    // Added bytes are zero-filled; for the wiping allocator the old block is wiped when it moves.
    static void grow(B& buffer, uint64_t size) { buffer.resize(static_cast<size_t>(size)); }
    static boost::shared_ptr<buffers::IDataBuffer> data_buffer(const boost::shared_ptr<B>&) {
        return boost::shared_ptr<buffers::IDataBuffer>();
    }
};

// The pooled kind: its logical size, its block, and the buffer itself as the data buffer.
template <>
struct mem_buffer_traits<block::CPooledBuf> {
    static uint64_t size(const block::CPooledBuf& buffer) { return buffer.GetSize(); }
    static char* data(block::CPooledBuf& buffer) { return buffer.GetData(); }
    static void grow(block::CPooledBuf& buffer, uint64_t size) { buffer.Resize(size); }
    static boost::shared_ptr<buffers::IDataBuffer> data_buffer(
        const boost::shared_ptr<block::CPooledBuf>& buffer) {
        return buffer;
    }
};

}  // namespace detail

template <typename B>
class mem_dev_tt : public seekable_mem_dev_t {
public:
    // A new empty buffer held by the device alone, position 0. For the pooled kind that is a
    // default CPooledBuf, which fails where the process-wide buffer pool cannot be reached.
    mem_dev_tt() : buffer_(boost::make_shared<B>()) {}
    // Works on `buffer` (shared, not copied), position 0. It must not be empty.
    explicit mem_dev_tt(boost::shared_ptr<B> buffer) : buffer_(std::move(buffer)) {}
    ~mem_dev_tt() override = default;

    // Copies min(size, bytes left) from the position and advances past them; 0 at (or past)
    // the end.
    uint64_t read(void* buffer, uint64_t size) override {
        const uint64_t n = std::min<uint64_t>(size, remaining());
        if (n != 0) {
            std::memcpy(buffer, traits::data(*buffer_) + position_, static_cast<size_t>(n));
            position_ += n;
        }
        return n;
    }

    // Writes at the position, growing the buffer to position + size when needed (added
    // bytes zero-filled, then overwritten), and advances. Writing in the middle overwrites.
    uint64_t write(const void* buffer, uint64_t size) override {
        if (size == 0) {
            return 0;
        }
        const uint64_t need = position_ + size;
        if (need > traits::size(*buffer_)) {
            traits::grow(*buffer_, need);
        }
        std::memcpy(traits::data(*buffer_) + position_, buffer, static_cast<size_t>(size));
        position_ = need;
        return size;
    }

    const boost::shared_ptr<B>& get_buffer() const { return buffer_; }
    uint64_t size() const override { return traits::size(*buffer_); }
    uint64_t get_pos() const override { return position_; }
    void seek(uint64_t offset) override {
        if (offset > size()) {
            detail::throw_mem_seek_error(size(), position_, offset);
        }
        position_ = offset;
    }
    uint64_t remaining() const override {
        const uint64_t s = traits::size(*buffer_);
        return position_ < s ? s - position_ : 0;
    }
    // The pooled buffer itself; empty for the array kinds.
    boost::shared_ptr<buffers::IDataBuffer> get_data_buffer() const override {
        return traits::data_buffer(buffer_);
    }
    // Moves the position forward by `count`; more than remaining() raises exc::runtime_exc_t
    // "Failed to seek memory stream pointer : out of the buffer (buffer size '%1', current
    // offset '%2', seek size '%3')." and keeps the position.
    void skip(uint64_t count) {
        if (count > remaining()) {
            detail::throw_mem_skip_error(size(), position_, count);
        }
        position_ += count;
    }
    // The byte at the position inside the buffer.
    char* get_cur_ptr() const { return traits::data(*buffer_) + position_; }

private:
    using traits = detail::mem_buffer_traits<B>;

    boost::shared_ptr<B> buffer_;
    uint64_t position_ = 0;
};

}  // namespace io
