// io::block::CPooledBuf: a data buffer (data_buffer.h) whose storage is a block of the buffer
// pool (bufs_pool.h), handed back to the pool when the buffer no longer needs it. Message blobs
// and pooled memory streams keep their bytes in it:
//
//   boost::shared_ptr<io::block::CPooledBuf> buf = io::block::CPooledBuf::Create(100, pool);
//   buf->Resize(300);   // a block of at least max(300, old block size x 2.0); 100 bytes kept
//
// Copy on write: after an assignment two buffers share one block, and the next Resize of
// either takes a fresh block instead of changing the shared one. A block goes back to the pool
// only from its last holder (reference count 1), when that buffer is destroyed, assigned over
// or moves to a larger block.
//
// A buffer, and every buffer sharing its block, is used by one thread at a time; the pool is
// shared by all threads and guards itself.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"
#include "CommonLib/streams/bufs_pool.h"
#include "CommonLib/streams/data_buffer.h"

namespace io {
namespace block {

class CPooledBuf : public buffers::IDataBuffer {
public:
    // Size 0 over a new empty array (not from the pool), with the process-wide pool; fails as
    // bufs_pool_t::instance does (in the service, which never initialises the singleton manager).
    CPooledBuf();
    // A block of at least `size` bytes from `pool` (a reused block keeps earlier contents).
    CPooledBuf(uint64_t size, boost::shared_ptr<bufs_pool_t> pool);
    static boost::shared_ptr<CPooledBuf> Create(uint64_t size, boost::shared_ptr<bufs_pool_t> pool);
    CPooledBuf(const CPooledBuf&) = delete;
    // Hands this buffer's block back when it holds it alone, then shares `other`'s block, pool
    // and size; the growth factor stays.
    CPooledBuf& operator=(const CPooledBuf& other);
    // Hands the block back when this buffer holds it alone.
    ~CPooledBuf() override;

    const char* GetData() const override;
    char* GetData() override;
    uint64_t GetSize() const override;
    // A block held alone whose capacity suffices is kept (grown to `size` with zero bytes when
    // shorter); otherwise a block of max(size, block size x growth factor) bytes is taken from
    // the pool, the first min(old size, size) bytes are copied into it and the old block is
    // handed back when it was held alone. A failing allocation leaves the buffer as it was.
    void Resize(uint64_t size) override;

    const boost::shared_ptr<bufs_pool_t>& GetPool() const { return pool_; }
    void SetGrowthFactor(double factor) { growth_factor_ = factor; }

private:
    bool HoldsBlockAlone() const { return block_.use_count() == 1; }
    void ReleaseBlock();

    boost::shared_ptr<cnt::array_t<char>> block_;
    boost::shared_ptr<bufs_pool_t> pool_;
    uint64_t size_ = 0;
    double growth_factor_ = 2.0;
};

}  // namespace block
}  // namespace io
