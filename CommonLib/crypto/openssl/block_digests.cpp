#include "CommonLib/crypto/openssl/block_digests.h"

#include <algorithm>

#include "CommonLib/crypto/openssl/digest_engines.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/exact_transfer.h"

namespace digest {

namespace {

constexpr uint64_t kMaxSourceBuffer = 1024 * 1024;

}  // namespace

disk_blocks_t::disk_blocks_t(uint64_t block_size) : block_size_(block_size) {
    // Every rule divides by it.
    if (block_size == 0) {
        throw exc::runtime_exc_t("Invalid block size: [%1].", block_size);
    }
}

uint64_t disk_blocks_t::GetBlockCount(uint64_t disk_size) const {
    return disk_size / block_size_ + (disk_size % block_size_ != 0 ? 1 : 0);
}

std::pair<uint64_t, uint64_t> disk_blocks_t::GetBlockPosition(uint64_t offset) const {
    return {offset / block_size_, offset % block_size_};
}

bool disk_blocks_t::GetBlockRange(uint64_t block_id, uint64_t disk_size, uint64_t& offset,
                                  uint64_t& length) const {
    uint64_t start = 0;
    // A start beyond 64 bits lies beyond any disk.
    if (__builtin_mul_overflow(block_id, block_size_, &start) || disk_size < start) {
        return false;
    }
    offset = start;
    length = std::min(block_size_, disk_size - start);
    return true;
}

uint64_t disk_blocks_t::GetBlockLength(uint64_t block_id, uint64_t disk_size) const {
    uint64_t start = 0;
    if (__builtin_mul_overflow(block_id, block_size_, &start) || start >= disk_size) {
        throw exc::runtime_exc_t("Invalid block id. Block id: [%1]. Disk size: [%2].", block_id, disk_size);
    }
    return std::min(block_size_, disk_size - start);
}

block_digest_source_t::~block_digest_source_t() = default;

dev_block_digest_source_t::dev_block_digest_source_t(boost::shared_ptr<io::io_dev_t> dev,
                                                     boost::shared_ptr<IDigestEngine> engine)
    : stream_(std::move(dev)), engine_(std::move(engine)) {}

dev_block_digest_source_t::~dev_block_digest_source_t() = default;

void dev_block_digest_source_t::digest_next(uint64_t length, digest_value_t& digest) {
    if (buffer_.size() < std::min(length, kMaxSourceBuffer)) {
        buffer_.resize(std::min(length, kMaxSourceBuffer));
    }
    engine_->reset();
    for (uint64_t done = 0; done < length;) {
        const uint64_t piece = std::min<uint64_t>(buffer_.size(), length - done);
        io::read_exact(stream_, buffer_.data(), piece);
        engine_->update(buffer_.data(), static_cast<uint32_t>(piece));
        done += piece;
    }
    digest = engine_->finalize();
}

void calc_block_digests(IEditableDigestsArray& array, uint64_t offset, uint64_t length, uint64_t block_size,
                        block_digest_source_t& source) {
    const disk_blocks_t blocks(block_size);
    const uint64_t first = offset / block_size;
    const uint64_t count = blocks.GetBlockCount(length);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t start = i * block_size;
        const uint64_t block_length = std::min(block_size, length - start);
        digest_value_t value;
        source.digest_next(block_length, value);
        array.SetDigestAt(first + i, value);
    }
}

}  // namespace digest

namespace alglib {
namespace calc {

namespace {

template <typename Engine>
boost::shared_ptr<digest::digests_array_t> sparse_digests(uint64_t disk_size, uint64_t block_size) {
    const digest::disk_blocks_t blocks(block_size);
    const uint64_t count = blocks.GetBlockCount(disk_size);
    boost::shared_ptr<digest::digests_array_t> array(new digest::digests_array_t(16, count));
    if (count == 0) {
        return array;
    }
    Engine engine;
    uint64_t full_blocks = count;
    if (!blocks.IsAligned(disk_size)) {
        array->SetDigestAt(count - 1, engine.calc_sparse_digest(disk_size % block_size));
        --full_blocks;
    }
    if (full_blocks != 0) {
        const digest::digest_value_t zeros = engine.calc_sparse_digest(block_size);
        for (uint64_t i = 0; i < full_blocks; ++i) {
            array->SetDigestAt(i, zeros);
        }
    }
    return array;
}

}  // namespace

boost::shared_ptr<digest::digests_array_t> calc_sparse_md5_digests(uint64_t disk_size, uint64_t block_size) {
    return sparse_digests<md5_digest_engine_t>(disk_size, block_size);
}

boost::shared_ptr<digest::digests_array_t> calc_sparse_blake3_128_digests(uint64_t disk_size,
                                                                          uint64_t block_size) {
    return sparse_digests<blake3_128_digest_engine_t>(disk_size, block_size);
}

}  // namespace calc
}  // namespace alglib
