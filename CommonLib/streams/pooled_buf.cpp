#include "CommonLib/streams/pooled_buf.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <boost/make_shared.hpp>

namespace io {
namespace block {

CPooledBuf::CPooledBuf() : block_(boost::make_shared<cnt::array_t<char>>()), pool_(bufs_pool_t::instance()) {}

CPooledBuf::CPooledBuf(uint64_t size, boost::shared_ptr<bufs_pool_t> pool)
    : block_(pool->get_buffer(size)), pool_(std::move(pool)), size_(size) {}

boost::shared_ptr<CPooledBuf> CPooledBuf::Create(uint64_t size, boost::shared_ptr<bufs_pool_t> pool) {
    return boost::make_shared<CPooledBuf>(size, std::move(pool));
}

CPooledBuf& CPooledBuf::operator=(const CPooledBuf& other) {
    // Handing our block back first would give it to the pool while we take it again.
    if (this != &other && block_ != other.block_) {
        ReleaseBlock();
        block_ = other.block_;
    }
    pool_ = other.pool_;
    size_ = other.size_;
    return *this;
}

CPooledBuf::~CPooledBuf() {
    ReleaseBlock();
}

void CPooledBuf::ReleaseBlock() {
    if (block_ && HoldsBlockAlone()) {
        pool_->return_buffer(block_);
    }
    block_.reset();
}

const char* CPooledBuf::GetData() const {
    return block_->empty() ? nullptr : block_->data();
}

char* CPooledBuf::GetData() {
    return block_->empty() ? nullptr : block_->data();
}

uint64_t CPooledBuf::GetSize() const {
    return size_;
}

void CPooledBuf::Resize(uint64_t size) {
    if (HoldsBlockAlone() && block_->capacity() >= size) {
        if (block_->size() < size) {
            block_->resize(static_cast<size_t>(size), '\0');
        }
        size_ = size;
        return;
    }
    const uint64_t grown = static_cast<uint64_t>(static_cast<double>(block_->size()) * growth_factor_);
    boost::shared_ptr<cnt::array_t<char>> fresh = pool_->get_buffer(std::max(size, grown));
    // Never more than the new size: with a growth factor below 1 the new block may be smaller
    // than the old logical size.
    const uint64_t kept = std::min(size_, size);
    if (kept != 0) {
        std::memcpy(fresh->data(), block_->data(), static_cast<size_t>(kept));
    }
    std::swap(block_, fresh);
    if (fresh.use_count() == 1) {
        pool_->return_buffer(fresh);
    }
    size_ = size;
}

}  // namespace block
}  // namespace io
