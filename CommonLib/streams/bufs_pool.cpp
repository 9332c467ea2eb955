#include "CommonLib/streams/bufs_pool.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <boost/make_shared.hpp>

#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/process_basics.h"
#include "CommonLib/threads/memory_info.h"
#include "CommonLib/threads/singleton_access.h"

namespace io {
namespace block {

namespace {

constexpr uint64_t kMiB = 1048576;
// Below these the host is left alone: 4096 MiB for the first reading, 130 MiB for the second,
// which is also the memory one growth step stands for.
constexpr uint64_t kGrowthMemoryFloor = 4294967295u;
constexpr uint64_t kGrowthStepMemory = 136314880;

}  // namespace

bufs_pool_t::environment_t bufs_pool_t::system_environment() {
    return environment_t{&util::get_tick_count, &util::get_available_memory_mb};
}

bufs_pool_t::bufs_pool_t() : bufs_pool_t(system_environment()) {}

bufs_pool_t::bufs_pool_t(environment_t environment)
    : bufs_pool_t(kDefaultSize, kDefaultMinBlockSize, kDefaultMaxBlockSize, std::move(environment)) {}

bufs_pool_t::bufs_pool_t(uint64_t size, uint64_t min_block_size, uint64_t max_block_size,
                         environment_t environment)
    : environment_(std::move(environment)),
      min_block_size_(min_block_size),
      max_block_size_(max_block_size),
      size_(size),
      max_size_(size) {}

boost::shared_ptr<bufs_pool_t> bufs_pool_t::instance() {
    return util::get_managed_singleton<bufs_pool_t>();
}

bufs_pool_t::block_ptr_t bufs_pool_t::get_buffer(uint64_t size) {
    return take(size, false);
}

bufs_pool_t::block_ptr_t bufs_pool_t::get_buffer_exact(uint64_t size) {
    return take(size, true);
}

bufs_pool_t::block_ptr_t bufs_pool_t::get_buffer_copy(uint64_t size, const void* source) {
    const block_ptr_t block = get_buffer(size);
    if (size != 0) {
        std::memcpy(block->data(), source, static_cast<size_t>(size));
    }
    return block;
}

bufs_pool_t::block_ptr_t bufs_pool_t::take(uint64_t size, bool exact) {
    // The limits never change, so requests outside them need not take the mutex.
    if (size >= min_block_size_ && size <= max_block_size_) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = blocks_.lower_bound(size);
        if (found != blocks_.end() && (!exact || found->first == size)) {
            block_ptr_t block = std::move(found->second);
            blocks_.erase(found);
            --pooled_count_;
            ++hits_;
            return block;
        }
        if (pooled_count_ >= size_) {
            ++misses_;
        }
    }
    return boost::make_shared<block_t>(static_cast<size_t>(size), '\0');
}

void bufs_pool_t::return_buffer(const block_ptr_t& block) {
    const uint64_t capacity = block->capacity();
    if (capacity < min_block_size_ || capacity >= max_block_size_) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (pooled_count_ >= size_) {
        try_grow();
    }
    // Tested again after a growth: a step of 0 (a pool of size 1) must not let the pool pass
    // its size, or it would take in every later block.
    if (pooled_count_ >= size_) {
        if (blocks_.empty() || blocks_.begin()->first >= capacity) {
            return;
        }
        blocks_.erase(blocks_.begin());
        --pooled_count_;
    }
    block->resize(static_cast<size_t>(capacity), '\0');
    blocks_.emplace_hint(blocks_.upper_bound(capacity), capacity, block);
    ++pooled_count_;
}

bool bufs_pool_t::try_grow() {
    if (size_ >= max_size_) {
        return false;
    }
    if (misses_ < size_ || hits_ >= 100 * misses_) {
        return false;
    }
    const uint32_t now = environment_.tick_ms();
    if (now < next_growth_check_) {
        return false;
    }
    next_growth_check_ = now + 1000;
    const uint64_t available_mb = environment_.available_memory_mb();
    if (available_mb * kMiB <= kGrowthMemoryFloor) {
        return false;
    }
    const uint64_t available_now = environment_.available_memory_mb() * kMiB;
    if (available_now < kGrowthStepMemory) {
        return false;
    }
    const uint64_t step = std::min({available_now / kGrowthStepMemory, size_ / 2, max_size_ - size_});
    logging::general_section().message(
        "[dbg] Increasing buffer pool size from %1 to %2 (mem avail: %3 MB, hits: %4, misses: %5)", size_,
        size_ + step, available_mb, hits_, misses_);
    size_ += step;
    hits_ = 0;
    misses_ = 0;
    return true;
}

uint64_t bufs_pool_t::get_total_size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t total = 0;
    for (const auto& entry : blocks_) {
        total += entry.first;
    }
    return total;
}

void bufs_pool_t::set_max_size(uint64_t max_size) {
    std::lock_guard<std::mutex> lock(mutex_);
    max_size_ = max_size;
}

bufs_pool_t::stats_t bufs_pool_t::get_stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_t{pooled_count_, hits_, misses_, size_, max_size_};
}

}  // namespace block
}  // namespace io
