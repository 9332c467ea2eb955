// io::mem_dev_tt<B>: a byte device over a shared in-memory buffer with one read/write
// position, so that what can be written to a channel can be written into memory and taken
// out as a byte array, and a received array read back through the same decoders.
//
//   auto dev = boost::make_shared<io::mem_dev_tt<cnt::array_t<char>>>();
//   dev->write(header, 4);
//   boost::shared_ptr<cnt::array_t<char>> blob = dev->get_buffer();  // exactly the bytes written
//
// B is an array kind (cnt::array_t<char>, also over another allocator). Not closeable, no
// lock: one thread uses the device at a time; holders that share the buffer take turns.
// Nothing here shrinks the buffer; 0 <= position <= size holds unless another holder shrinks it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"
#include "CommonLib/streams/seekable_mem_dev.h"

namespace io {

template <typename B>
class mem_dev_tt : public seekable_mem_dev_t {
public:
    // A new empty buffer held by the device alone, position 0.
    mem_dev_tt() : buffer_(boost::make_shared<B>()) {}
    // Works on `buffer` (shared, not copied), position 0. It must not be empty.
    explicit mem_dev_tt(boost::shared_ptr<B> buffer) : buffer_(std::move(buffer)) {}
    ~mem_dev_tt() override = default;

    // Copies min(size, bytes left) from the position and advances past them; 0 at (or past)
    // the end.
    uint64_t read(void* buffer, uint64_t size) override {
        const uint64_t n = std::min<uint64_t>(size, remaining());
        if (n != 0) {
            std::memcpy(buffer, buffer_->data() + position_, static_cast<size_t>(n));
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
        if (need > buffer_->size()) {
            buffer_->resize(static_cast<size_t>(need));
        }
        std::memcpy(buffer_->data() + position_, buffer, static_cast<size_t>(size));
        position_ = need;
        return size;
    }

    const boost::shared_ptr<B>& get_buffer() const { return buffer_; }
    uint64_t size() const override { return buffer_->size(); }
    uint64_t get_pos() const override { return position_; }
    void seek(uint64_t offset) override {
        if (offset > size()) {
            detail::throw_mem_seek_error(size(), position_, offset);
        }
        position_ = offset;
    }
    uint64_t remaining() const override {
        const uint64_t s = buffer_->size();
        return position_ < s ? s - position_ : 0;
    }
    // Array kinds are no data buffers.
    boost::shared_ptr<buffers::IDataBuffer> get_data_buffer() const override {
        return boost::shared_ptr<buffers::IDataBuffer>();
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
    char* get_cur_ptr() const { return buffer_->data() + position_; }

private:
    boost::shared_ptr<B> buffer_;
    uint64_t position_ = 0;
};

}  // namespace io
