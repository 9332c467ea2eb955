#include "CommonLib/streams/message_blob.h"

#include <cstring>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/kavor_internal_error.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/streams/exact_transfer.h"
#include "CommonLib/streams/serialization_stream.h"

namespace io {
namespace message {

namespace {

// The smallest refused size, which the texts show as the maximum.
constexpr uint64_t kRefusedSize = Blob::kMaxSize + 1;

const Blob::pool_ptr_t& checked_pool(const Blob::pool_ptr_t& pool) {
    if (!pool) {
        throw exc::CKavorInternalError(format_message("{} is null", pool));
    }
    return pool;
}

const Blob::pool_ptr_t& pool_of(const Blob::buffer_ptr_t& buffer) {
    static const Blob::pool_ptr_t none;
    return checked_pool(buffer ? buffer->GetPool() : none);
}

void check_resize(uint64_t size) {
    if (size > Blob::kMaxSize) {
        throw exc::CKavorInternalError(format_message(
            "Failed to resize buffer. Max blob size: [{}], New blob size: [{}]", kRefusedSize, size));
    }
}

uint32_t read_length(CSerializationStream& stream) {
    uint32_t length = 0;
    stream.Read(&length, sizeof length);
    return length;
}

}  // namespace

Blob::Blob(pool_ptr_t pool) : pool_(std::move(pool)) {
    checked_pool(pool_);
}

Blob::Blob(uint64_t size, int fill, pool_ptr_t pool) : pool_(std::move(pool)) {
    checked_pool(pool_);
    check_new_size(size);
    if (size > 0) {
        buffer_ = block::CPooledBuf::Create(size, pool_);
        if (fill == kZeroFill) {
            std::memset(buffer_->GetData(), 0, static_cast<size_t>(size));
        }
        length_ = size;
    }
}

Blob::Blob(const void* data, uint64_t size) : pool_(block::bufs_pool_t::instance()) {
    checked_pool(pool_);
    check_new_size(size);
    if (size > 0) {
        buffer_ = block::CPooledBuf::Create(size, pool_);
        std::memcpy(buffer_->GetData(), data, static_cast<size_t>(size));
        length_ = size;
    }
}

Blob::Blob(buffer_ptr_t buffer, uint64_t length)
    : pool_(pool_of(buffer)), buffer_(std::move(buffer)), length_(length) {}

boost::shared_ptr<Blob> Blob::Create() {
    return boost::make_shared<Blob>(block::bufs_pool_t::instance());
}

boost::shared_ptr<Blob> Blob::Create(pool_ptr_t pool) {
    return boost::make_shared<Blob>(std::move(pool));
}

boost::shared_ptr<Blob> Blob::Create(uint64_t size, int fill) {
    return boost::make_shared<Blob>(size, fill, block::bufs_pool_t::instance());
}

boost::shared_ptr<Blob> Blob::Create(uint64_t size, int fill, pool_ptr_t pool) {
    return boost::make_shared<Blob>(size, fill, std::move(pool));
}

boost::shared_ptr<Blob> Blob::Create(const void* data, uint64_t size) {
    return boost::make_shared<Blob>(data, size);
}

void Blob::check_new_size(uint64_t size) {
    if (size > kMaxSize) {
        throw exc::CKavorInternalError(format_message(
            "Failed to create blob. Max blob size: [{}], New blob size: [{}]", kRefusedSize, size));
    }
}

char* Blob::GetData() {
    return buffer_ ? buffer_->GetData() : nullptr;
}

const char* Blob::GetData() const {
    return buffer_ ? buffer_->GetData() : nullptr;
}

uint64_t Blob::GetCapacity() const {
    return buffer_ ? buffer_->GetSize() : 0;
}

void Blob::Resize(uint64_t size) {
    check_resize(size);
    if (size == 0) {
        buffer_.reset();
    } else if (!buffer_) {
        buffer_ = block::CPooledBuf::Create(size, pool_);
    } else if (buffer_->GetSize() < size) {
        buffer_->Resize(size);
    }
    length_ = size;
}

void Blob::Reserve(uint64_t size) {
    if (size > kMaxSize) {
        throw exc::CKavorInternalError(format_message(
            "Failed to reserve buffer. Max blob size: [{}], Reserve size: [{}]", kRefusedSize, size));
    }
    if (size == 0) {
        return;
    }
    if (!buffer_) {
        buffer_ = block::CPooledBuf::Create(size, pool_);
    } else if (buffer_->GetSize() < size) {
        buffer_->Resize(size);
    }
}

Blob::buffer_ptr_t Blob::Detach() {
    buffer_ptr_t detached = std::move(buffer_);
    buffer_.reset();
    if (detached) {
        detached->Resize(length_);
    }
    length_ = 0;
    return detached;
}

uint32_t Blob::GetSize() const {
    return range_cast<uint32_t>(length_ + 4);
}

void Blob::Write(CSerializationStream& stream) const {
    const uint32_t length = range_cast<uint32_t>(length_);
    stream.Write(&length, sizeof length);
    if (length > 0) {
        stream.Write(GetData(), range_cast<int32_t>(length_));
    }
}

void Blob::Read(CSerializationStream& stream) {
    const uint32_t length = read_length(stream);
    check_resize(length);
    // Taken from the block before any room is made, so the block bounds what is reserved.
    const char* bytes = stream.consume(length);
    Resize(length);
    if (length > 0) {
        std::memcpy(GetData(), bytes, length);
    }
}

void Blob::Write(io_dev_redirector_t& stream) const {
    const uint32_t length = range_cast<uint32_t>(length_);
    write_exact(stream, &length, sizeof length);
    if (length > 0) {
        write_exact(stream, GetData(), length);
    }
}

void Blob::Read(io_dev_redirector_t& stream) {
    uint32_t length = 0;
    read_exact(stream, &length, sizeof length);
    read_content(stream, length);
}

void Blob::read_content(io_dev_redirector_t& stream, uint64_t size) {
    check_resize(size);
    try {
        if (size <= GetCapacity()) {
            Resize(size);
            if (size > 0) {
                read_exact(stream, GetData(), size);
            }
        } else {
            read_exact_in_pieces(stream, size, [this](uint64_t done, uint64_t piece) {
                Resize(done + piece);
                return GetData() + done;
            });
        }
    } catch (...) {
        buffer_.reset();
        length_ = 0;
        throw;
    }
}

std::string Blob::ToString() const {
    return format_message("(Blob) Length = {}, Capacity = {}", length_, GetCapacity());
}

}  // namespace message
}  // namespace io
