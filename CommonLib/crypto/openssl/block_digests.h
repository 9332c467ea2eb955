// Block-wise digests of a disk or file: the block range arithmetic (digest::disk_blocks_t), the
// digests of a region's blocks from a block digest source, and the digests arrays of an
// all-zero ("sparse") disk, built without reading any data:
//
//   auto array = boost::make_shared<digest::digests_array_t>(16, blocks.GetBlockCount(disk_size));
//   digest::dev_block_digest_source_t source(disk_dev,
//   boost::make_shared<alglib::calc::md5_digest_engine_t>()); digest::calc_block_digests(*array, 0,
//   disk_size, block_size, source);
//
//   auto zeros = alglib::calc::calc_sparse_md5_digests(disk_size, block_size);
//
// Pure arithmetic and builders; a source is used by one thread at a time.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/crypto/openssl/digest_engine.h"
#include "CommonLib/crypto/openssl/digest_value.h"
#include "CommonLib/crypto/openssl/digests_array.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/io_dev.h"

namespace digest {

// The blocks of a disk: block n covers the bytes from n x block size, the last one may be short.
class disk_blocks_t {
public:
    // A block size of 0 throws exc::runtime_exc_t "Invalid block size: [0].".
    explicit disk_blocks_t(uint64_t block_size);

    uint64_t GetBlockSize() const { return block_size_; }
    // Disk size / block size, plus 1 for a remainder.
    uint64_t GetBlockCount(uint64_t disk_size) const;
    // (block id, offset within the block) of a byte offset.
    std::pair<uint64_t, uint64_t> GetBlockPosition(uint64_t offset) const;
    uint64_t GetBlockOffset(uint64_t block_id) const { return block_id * block_size_; }
    // Whether the last block of a disk of `size` bytes is full.
    bool IsAligned(uint64_t size) const { return size % block_size_ == 0; }
    // The block's offset and length on a disk of `disk_size` bytes; false when the block starts
    // beyond the disk end (a block starting exactly at the end gives true with length 0).
    bool GetBlockRange(uint64_t block_id, uint64_t disk_size, uint64_t& offset, uint64_t& length) const;
    // The length of a block that starts before the disk end; another throws exc::runtime_exc_t
    // "Invalid block id. Block id: [%1]. Disk size: [%2].".
    uint64_t GetBlockLength(uint64_t block_id, uint64_t disk_size) const;

private:
    uint64_t block_size_;
};

// Where calc_block_digests takes the digest of each block from.
class block_digest_source_t {
public:
    virtual ~block_digest_source_t();
    // Reads the next `length` bytes of the source's data and leaves their digest in `digest`.
    virtual void digest_next(uint64_t length, digest_value_t& digest) = 0;
};

// The blocks of a byte device, read in order and digested with one engine. A device that ends
// inside a block throws the read_exact error ("Failed to retrieve value from the binary stream:
// received less bytes (%1) than expected (%2)."); the device's own failures pass through.
class dev_block_digest_source_t : public block_digest_source_t {
public:
    dev_block_digest_source_t(boost::shared_ptr<io::io_dev_t> dev, boost::shared_ptr<IDigestEngine> engine);
    ~dev_block_digest_source_t() override;

    void digest_next(uint64_t length, digest_value_t& digest) override;

private:
    io::binary_stream_tt stream_;
    boost::shared_ptr<IDigestEngine> engine_;
    // Reused for every block; at most 1 MiB.
    std::vector<unsigned char> buffer_;
};

// Stores the digests of the blocks of the region [offset, offset + length) at the elements
// offset / block size onwards, each from the next bytes of `source` (the last block may be
// short). The array's errors (a block beyond its count, another digest size) pass through.
void calc_block_digests(IEditableDigestsArray& array, uint64_t offset, uint64_t length, uint64_t block_size,
                        block_digest_source_t& source);

}  // namespace digest

namespace alglib {
namespace calc {

// The digests array of a disk of `disk_size` zero bytes in blocks of `block_size`: digest size
// 16, one element per block, the last one the digest of the short block if any; uniform, of
// type 0 (MD5) or 1 (BLAKE3-128).
boost::shared_ptr<digest::digests_array_t> calc_sparse_md5_digests(uint64_t disk_size, uint64_t block_size);
boost::shared_ptr<digest::digests_array_t> calc_sparse_blake3_128_digests(uint64_t disk_size,
                                                                          uint64_t block_size);

}  // namespace calc
}  // namespace alglib
