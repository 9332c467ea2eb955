// io::block::bufs_pool_t: released byte blocks kept for reuse, so that pooled data buffers
// (pooled_buf.h) and the message values built on them need not allocate and zero a fresh block
// for every transfer. Blocks are held by capacity; a request takes the smallest pooled block
// that is large enough; a returned block is taken in while the pool has room:
//
//   boost::shared_ptr<io::block::bufs_pool_t> pool = io::block::bufs_pool_t::instance();
//   boost::shared_ptr<cnt::array_t<char>> block = pool->get_buffer(200000);   // >= 200000 bytes
//   ...
//   pool->return_buffer(block);   // only a block the caller holds alone
//
// Requests below the minimum block size (64 KiB) or above the maximum (65 MiB) bypass the pool.
// The pool counts hits and misses (a miss only while it is full) and, once its maximum size has
// been raised above its size, grows when it misses often and the host has plenty of available
// memory: at most one memory check per second, never below 4096 MiB available.
//
// Thread-safety: any thread may call any operation; one mutex guards the pool, its counters and
// a growth (with its memory reading and log line). A block handed out is the caller's alone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"

namespace io {
namespace block {

class bufs_pool_t {
public:
    using block_t = cnt::array_t<char>;
    using block_ptr_t = boost::shared_ptr<block_t>;

    // What a growth decision reads from outside: the wrapping millisecond clock and the host's
    // available memory in MiB. The defaults are util::get_tick_count and
    // util::get_available_memory_mb; tests give fixed readings.
    struct environment_t {
        std::function<uint32_t()> tick_ms;
        std::function<uint64_t()> available_memory_mb;
    };
    static environment_t system_environment();

    // The counters and limits, read together under the mutex.
    struct stats_t {
        uint64_t pooled_count;
        uint64_t hits;
        uint64_t misses;
        uint64_t size;
        uint64_t max_size;
    };

    static constexpr uint64_t kDefaultSize = 17;
    static constexpr uint64_t kDefaultMinBlockSize = 65536;
    static constexpr uint64_t kDefaultMaxBlockSize = 68157440;

    // Size and maximum size 17, blocks from 64 KiB to 65 MiB.
    bufs_pool_t();
    explicit bufs_pool_t(environment_t environment);
    // Size and maximum size `size`, the given block limits.
    bufs_pool_t(uint64_t size, uint64_t min_block_size, uint64_t max_block_size,
                environment_t environment = system_environment());
    bufs_pool_t(const bufs_pool_t&) = delete;
    bufs_pool_t& operator=(const bufs_pool_t&) = delete;

    // The process-wide pool, an entry of the singleton manager created on first use. Fails as
    // the manager does: util::CSingletonManagerIsNotInitializedExc "Singleton manager is not
    // initialized" with the trace line "Failed to get singleton. Type: [N2io5block11bufs_pool_tE]"
    // in a program that never initialised it (the service), "Singleton manager is locked for
    // initializion" while it is being initialised or disposed of.
    static boost::shared_ptr<bufs_pool_t> instance();

    // A block of at least `size` bytes: the smallest pooled block that fits (its size equals its
    // capacity; its bytes are what the previous user left), or a new zero-filled array of
    // exactly `size` bytes. Allocation failures are exceptions.
    block_ptr_t get_buffer(uint64_t size);
    // The same, but only a pooled block whose capacity is exactly `size` is taken.
    block_ptr_t get_buffer_exact(uint64_t size);
    // get_buffer(size), then the first `size` bytes copied from `source`.
    block_ptr_t get_buffer_copy(uint64_t size, const void* source);
    // Offers `block` back (one the caller holds alone). Blocks outside the limits (a block of
    // exactly the maximum block size included) are dropped; a full pool that cannot grow drops
    // it when no pooled block is smaller, otherwise gives up its smallest block for it.
    void return_buffer(const block_ptr_t& block);

    // The sum of the capacities of the pooled blocks.
    uint64_t get_total_size() const;
    // The size a growth may reach.
    void set_max_size(uint64_t max_size);
    stats_t get_stats() const;

private:
    block_ptr_t take(uint64_t size, bool exact);
    // Mutex held. Raises the size by a step when the pool misses often and memory allows.
    bool try_grow();

    const environment_t environment_;
    const uint64_t min_block_size_;
    const uint64_t max_block_size_;

    mutable std::mutex mutex_;
    // Equal capacities keep their insertion order.
    std::multimap<uint64_t, block_ptr_t> blocks_;  // guarded by mutex_
    uint64_t pooled_count_ = 0;                    // guarded by mutex_
    uint64_t hits_ = 0;                            // guarded by mutex_; since the last growth
    uint64_t misses_ = 0;                          // guarded by mutex_; since the last growth
    uint64_t size_;                                // guarded by mutex_
    uint64_t max_size_;                            // guarded by mutex_
    uint32_t next_growth_check_ = 0;               // guarded by mutex_; millisecond clock
};

}  // namespace block
}  // namespace io
