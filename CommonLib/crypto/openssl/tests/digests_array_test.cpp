/*
 * Covers the path from a disk's blocks to a stored list of digests. disk_blocks_t turns disk sizes
 * and offsets into block numbers and lengths, calc_block_digests() digests a region block by block
 * into a digests_array_t, and the array is written to and read from a stream. An array keeps its
 * element types in one of three storage kinds: 0 for type zero throughout, 1 for one common type,
 * 2 for a type per element. The kind decides the stream layout, so many tests check it next to the
 * contents. The helpers build small arrays and move them through an in-memory device.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/block_digests.h"
#include "CommonLib/crypto/openssl/digest_engines.h"
#include "CommonLib/crypto/openssl/digests_array.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/array.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/streams/mem_dev.h"
#include "digest_test_support.h"
#include "tests/support/allocation_watch.h"
#include "tests/support/what_of.h"

namespace {

using digest::digest_value_t;
using digest::digests_array_t;
using test_support::lower_hex;
using test_support::what_of;

using array_ptr_t = boost::shared_ptr<digests_array_t>;
using mem_dev_t = io::mem_dev_tt<cnt::array_t<char>>;

constexpr uint64_t kMiB = 1024 * 1024;

// A 16-byte value of `type` whose bytes all are `fill`.
digest_value_t filled_value(unsigned char fill, uint8_t type) {
    digest_value_t value(16, type);
    // Fills exactly the 16 bytes the constructor made; the two lengths have to change together.
    std::memset(value.GetData(), fill, 16);
    return value;
}

// Starts from an empty value, so the size and type of the result come from the array alone.
digest_value_t element_at(const digests_array_t& array, uint64_t index) {
    digest_value_t value;
    array.GetDigestAt(index, value);
    return value;
}

// Four elements 0x10, 0x11, ... of `type`.
array_ptr_t four_elements(uint8_t type) {
    // The first element sets the type of the new array and the other three repeat it, so the
    // result is uniform: kind 0 for md5, kind 1 for another type.
    auto array = boost::make_shared<digests_array_t>(16, 4);
    for (uint64_t i = 0; i < 4; ++i) {
        array->SetDigestAt(i, filled_value(static_cast<unsigned char>(0x10 + i), type));
    }
    return array;
}

// The exact bytes WriteDigestsArray() puts on a device, header included.
std::vector<unsigned char> stream_form(const array_ptr_t& array) {
    const auto dev = boost::make_shared<mem_dev_t>();
    digest::WriteDigestsArray(boost::shared_ptr<io::io_dev_t>(dev), array);
    const auto& bytes = *dev->get_buffer();
    std::vector<unsigned char> copy(bytes.size());
    // memcpy() must not get a null pointer, even for zero bytes, and an empty vector may return
    // one from data().
    if (!copy.empty()) {
        std::memcpy(copy.data(), bytes.data(), copy.size());
    }
    return copy;
}

// The way back from stream_form(): puts the bytes under a new device and reads an array from it.
// Malformed input is passed on as it is, so the reader's own errors reach the caller.
array_ptr_t read_stream_form(const std::vector<unsigned char>& bytes) {
    const auto buffer = boost::make_shared<cnt::array_t<char>>(bytes.size());
    if (!bytes.empty()) {
        std::memcpy(buffer->data(), bytes.data(), bytes.size());
    }
    return digest::ReadDigestsArray(boost::shared_ptr<io::io_dev_t>(boost::make_shared<mem_dev_t>(buffer)));
}

// The fixed start of the stream form, two 32-bit words in the machine's byte order. The low 30
// bits of the first hold the digest size and its top two bits the storage kind; the second holds
// the element count.
std::vector<unsigned char> header_bytes(uint32_t header, uint32_t count) {
    std::vector<unsigned char> bytes(8);
    std::memcpy(bytes.data(), &header, 4);
    std::memcpy(bytes.data() + 4, &count, 4);
    return bytes;
}

// `count` bytes i mod 253, the data of the block digest tests.
std::vector<unsigned char> patterned_bytes(size_t count) {
    std::vector<unsigned char> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        // 253 does not divide the block sizes used here, so neighbouring blocks differ: with
        // 4096-byte blocks, block 0 starts with 0, block 1 with 48 and block 2 with 96. A period
        // of 256 would make the full blocks identical and hide a digest stored under the wrong
        // index.
        bytes[i] = static_cast<unsigned char>(i % 253);
    }
    return bytes;
}

}  // namespace

TEST(DiskBlocks, CountsPositionsAndLengths) {
    const digest::disk_blocks_t blocks(kMiB);
    const struct {
        uint64_t disk_size;
        uint64_t count;
        bool aligned;
    } cases[] = {{0, 0, true}, {1, 1, false}, {kMiB, 1, true}, {kMiB + 1, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disk_size);
        EXPECT_EQ(blocks.GetBlockCount(c.disk_size), c.count);
        EXPECT_EQ(blocks.IsAligned(c.disk_size), c.aligned);
    }
    // The last block is cut at the end of the disk: of 1 MiB + 1 bytes, block 1 holds a single
    // byte.
    EXPECT_EQ(blocks.GetBlockLength(1, kMiB + 1), 1u);
    EXPECT_EQ(blocks.GetBlockLength(0, kMiB + 1), kMiB);
    EXPECT_EQ(blocks.GetBlockOffset(3), 3 * kMiB);
    // Splits an offset into the block number and the position inside that block.
    EXPECT_EQ(blocks.GetBlockPosition(2 * kMiB + 7), std::make_pair(uint64_t{2}, uint64_t{7}));

    // Start at 1, a value none of the first results has, so an output left unwritten would be
    // noticed.
    uint64_t offset = 1;
    uint64_t length = 1;
    // Block 2 of a 2 MiB disk starts exactly at its end. The range is accepted, with length 0.
    EXPECT_TRUE(blocks.GetBlockRange(2, 2 * kMiB, offset, length));
    EXPECT_EQ(offset, 2 * kMiB);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(blocks.GetBlockRange(1, kMiB + 1, offset, length));
    EXPECT_EQ(length, 1u);
    // Block 3 would start at 3 MiB, past the end, and is refused with false instead of an
    // exception.
    EXPECT_FALSE(blocks.GetBlockRange(3, 2 * kMiB, offset, length));
    // A block id whose offset passes 64 bits lies beyond any disk.
    EXPECT_FALSE(blocks.GetBlockRange(uint64_t{1} << 50, UINT64_MAX, offset, length));

    // GetBlockLength() is stricter than GetBlockRange(): a block that starts right at the end of
    // the disk is an error here.
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { blocks.GetBlockLength(2, 2097152); }),
              "Invalid block id. Block id: [2]. Disk size: [2097152].");
    // Counts and positions come from dividing by the block size, so zero is refused on
    // construction.
    EXPECT_EQ(what_of<exc::runtime_exc_t>([] { digest::disk_blocks_t(0); }), "Invalid block size: [0].");
}

TEST(DigestsArray, SparseMd5ArrayOfAShortLastBlock) {
    // Ten full blocks and one of 5 bytes. The full blocks all have the same digest, and the last
    // needs one of its own.
    const array_ptr_t array = alglib::calc::calc_sparse_md5_digests(10 * kMiB + 5, kMiB);
    ASSERT_EQ(array->GetCount(), 11u);
    EXPECT_EQ(array->GetDigestSize(), 16u);
    for (uint64_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        // head -c 1048576 /dev/zero | md5sum
        EXPECT_EQ(lower_hex(element_at(*array, i)), "b6d81b360a5672d80c27430f39153e2c");
        EXPECT_EQ(array->GetDigestTypeAt(i), digest::kDigestTypeMd5);
    }
    // head -c 5 /dev/zero | md5sum
    EXPECT_EQ(lower_hex(element_at(*array, 10)), "ca9c491ac66b2c62500882e93f3719a8");
    // Md5 has type id 0, so an array of md5 digests needs no type byte at all and stays in kind 0.
    EXPECT_EQ(array->GetStorageKind(), 0);

    // An empty disk gives an array without elements, not an error.
    EXPECT_EQ(alglib::calc::calc_sparse_md5_digests(0, kMiB)->GetCount(), 0u);
    // The size is a multiple of the block size, so no short element follows the two full ones.
    const array_ptr_t aligned = alglib::calc::calc_sparse_md5_digests(2 * kMiB, kMiB);
    ASSERT_EQ(aligned->GetCount(), 2u);
    EXPECT_EQ(lower_hex(element_at(*aligned, 1)), "b6d81b360a5672d80c27430f39153e2c");
}

TEST(DigestsArray, SparseBlake3ArrayWritesTheCommonTypeByte) {
    const array_ptr_t array = alglib::calc::calc_sparse_blake3_128_digests(2 * kMiB + 5, kMiB);
    ASSERT_EQ(array->GetCount(), 3u);
    // The BLAKE3 C API over 1 MiB and 5 zero bytes.
    EXPECT_EQ(lower_hex(element_at(*array, 0)), "488de202f73bd976de4e7048f4e1f39a");
    EXPECT_EQ(lower_hex(element_at(*array, 1)), "488de202f73bd976de4e7048f4e1f39a");
    EXPECT_EQ(lower_hex(element_at(*array, 2)), "cdc96eca844d7912acdbb3dca677757d");
    // The type is not zero but the same for all elements: kind 1, which stores it once.
    EXPECT_EQ(array->GetStorageKind(), 1);
    EXPECT_EQ(array->GetDigestTypeAt(2), digest::kDigestTypeBlake3_128);

    const std::vector<unsigned char> bytes = stream_form(array);
    ASSERT_EQ(bytes.size(), array->GetSerializedSize());
    // 57 bytes: the 8-byte header, one type byte and three digests of 16 bytes.
    ASSERT_EQ(bytes.size(), 8u + 1 + 3 * 16);
    std::vector<unsigned char> head = header_bytes(16 | (1u << 30), 3);
    head.push_back(digest::kDigestTypeBlake3_128);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 9), head);
    const digest_value_t first = element_at(*array, 0);
    // The digests start at byte 9, right behind the common type byte, in element order and without
    // padding.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 9, bytes.begin() + 25),
              std::vector<unsigned char>(first.GetData(), first.GetDataEnd()));
    EXPECT_TRUE(*read_stream_form(bytes) == *array);
}

// An array nobody has written to counts as type 0, the id of md5, and its digests are zero bytes.
// In the stream only the 8 header bytes carry information; the 32 that follow are zeros.
TEST(DigestsArray, FreshArrayIsOfTypeZeroAndWritesKindZero) {
    const auto array = boost::make_shared<digests_array_t>(16, 2);
    EXPECT_EQ(array->GetDigestTypeAt(0), 0);
    EXPECT_EQ(array->GetDigestTypeAt(1), 0);
    EXPECT_EQ(array->GetStorageKind(), 0);
    std::vector<unsigned char> expected = header_bytes(16, 2);
    expected.resize(8 + 32, 0);
    EXPECT_EQ(stream_form(array), expected);
}

TEST(DigestsArray, AnElementOfAnotherTypeMakesTheArrayMixedForGood) {
    const array_ptr_t array = four_elements(digest::kDigestTypeMd5);
    // One element of another type is enough to turn the whole array into kind 2.
    array->SetDigestAt(2, filled_value(0x33, digest::kDigestTypeSha256));
    EXPECT_EQ(array->GetStorageKind(), 2);
    // The elements that were there before keep the type they had, now stored one by one.
    EXPECT_EQ(array->GetDigestTypeAt(0), 0);
    EXPECT_EQ(array->GetDigestTypeAt(2), 3);
    EXPECT_EQ(array->GetDigestTypeAt(3), 0);
    EXPECT_EQ(element_at(*array, 2), filled_value(0x33, digest::kDigestTypeSha256));
    // The change of form leaves the digest bytes of the neighbours alone.
    EXPECT_EQ(element_at(*array, 3), filled_value(0x13, digest::kDigestTypeMd5));

    const std::vector<unsigned char> bytes = stream_form(array);
    // 76 bytes: the header, one type byte for each of the four elements, then 64 bytes of digests.
    ASSERT_EQ(bytes.size(), 8u + 4 + 4 * 16);
    EXPECT_EQ(bytes.size(), array->GetSerializedSize());
    std::vector<unsigned char> head = header_bytes(16 | (2u << 30), 4);
    // The types stand together in front of the digests, in element order; the 3 is the sha256 id
    // of element 2.
    head.insert(head.end(), {0, 0, 3, 0});
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 12), head);
    const array_ptr_t back = read_stream_form(bytes);
    EXPECT_TRUE(*back == *array);
    EXPECT_EQ(back->GetStorageKind(), 2);

    // Back to one type everywhere, still mixed.
    array->SetDigestTypeAt(2, digest::kDigestTypeMd5);
    // The array does not look for a common type again, so it goes on writing a type per element.
    EXPECT_EQ(array->GetStorageKind(), 2);
    EXPECT_EQ(element_at(*array, 2), filled_value(0x33, digest::kDigestTypeMd5));
    // The clone takes over the storage kind too, though all its types are now equal.
    const array_ptr_t copy = array->Clone();
    EXPECT_EQ(copy->GetStorageKind(), 2);
    EXPECT_EQ(copy->GetDigestTypeAt(3), 0);
    EXPECT_TRUE(*copy == *array);
}

TEST(DigestsArray, WritingAndReadingBackGivesAnEqualArray) {
    // One blake3 element among md5 ones, to get kind 2 into the table below and into the stream
    // check at the end.
    const array_ptr_t mixed = four_elements(digest::kDigestTypeMd5);
    mixed->SetDigestAt(1, filled_value(0x44, digest::kDigestTypeBlake3_128));
    const struct {
        const char* name;
        array_ptr_t array;
    } cases[] = {
        {"no elements", boost::make_shared<digests_array_t>(16, 0)},
        {"uniform md5", four_elements(digest::kDigestTypeMd5)},
        {"uniform blake3", four_elements(digest::kDigestTypeBlake3_128)},
        {"mixed", mixed},
        {"32-byte digests",
         [] {
             auto array = boost::make_shared<digests_array_t>(32, 1);
             digest_value_t sha(32, digest::kDigestTypeSha256);
             // Marks the last byte of the 32, which would be lost if the element size were taken
             // as 16.
             sha.GetData()[31] = 0x5A;
             array->SetDigestAt(0, sha);
             return array;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> bytes = stream_form(c.array);
        EXPECT_EQ(bytes.size(), c.array->GetSerializedSize());
        const array_ptr_t back = read_stream_form(bytes);
        EXPECT_TRUE(*back == *c.array);
        // Equality looks past the storage kind, so the kind is compared separately.
        EXPECT_EQ(back->GetStorageKind(), c.array->GetStorageKind());
        // Writing the array that was read gives the same bytes again, so the form is stable over
        // repeated saves.
        EXPECT_EQ(stream_form(back), bytes);
    }

    // Over a binary stream as well as a device.
    const auto dev = boost::make_shared<mem_dev_t>();
    io::binary_stream_tt stream(dev);
    digest::WriteDigestsArray(stream, mixed);
    // Writing left the position at the end of the data; reading has to start from the header
    // again.
    dev->seek(0);
    EXPECT_TRUE(*digest::ReadDigestsArray(stream) == *mixed);
}

// 33 MiB of digests: two pieces each way; a stream cut inside the second piece names the bytes
// of that piece.
TEST(DigestsArray, StreamFormsBeyondOnePieceGoInPieces) {
    // 2162688 elements of 16 bytes. The first piece takes 32 MiB, or 2097152 elements, and the
    // second the remaining 1 MiB.
    const uint64_t count = 33 * kMiB / 16;
    const auto array = boost::make_shared<digests_array_t>(16, count);
    // The first element, the second element of the second piece and the last one. Their fills are
    // the low bytes of the indexes: 0x00, 0x01 and 0xFF. A piece put at the wrong offset would
    // move the last two.
    for (const uint64_t index : {uint64_t{0}, 2 * kMiB + 1, count - 1}) {
        array->SetDigestAt(index, filled_value(static_cast<unsigned char>(index), digest::kDigestTypeMd5));
    }
    const auto dev = boost::make_shared<mem_dev_t>();
    digest::WriteDigestsArray(dev, array);
    // Md5 elements make this kind 0, so no type byte stands between the header and the digests.
    ASSERT_EQ(dev->size(), 8 + 33 * kMiB);
    dev->seek(0);
    EXPECT_TRUE(*digest::ReadDigestsArray(dev) == *array);

    // Leaves the first piece whole and 100 bytes of the second.
    dev->get_buffer()->resize(8 + 32 * kMiB + 100);
    dev->seek(0);
    // The expected count is the size of the second piece, 1 MiB, not that of all the digests. The
    // line starting with "--tr:" is what ReadDigestsArray() adds to the stream's error.
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { digest::ReadDigestsArray(dev); }),
              "Failed to retrieve value from the binary stream: received less bytes (100) than expected "
              "(1048576).\n"
              "--tr:Unable to unserialize digests array.");
}

TEST(DigestsArray, MalformedStreamsAreRefused) {
    // Two bits can hold 3, but the kinds end at 2.
    std::vector<unsigned char> kind3 = header_bytes(16 | (3u << 30), 1);
    // The data of the one element is present, so the kind alone is the reason for the refusal.
    kind3.resize(8 + 16);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { read_stream_form(kind3); }),
              "Unexpected digest array type [3]\n--tr:Unable to unserialize digests array.");

    // Two elements need 32 bytes and only 20 follow the header. A partly filled array is not
    // returned.
    std::vector<unsigned char> short_data = header_bytes(16, 2);
    short_data.resize(8 + 20);
    EXPECT_EQ(
        what_of<exc::runtime_exc_t>([&] { read_stream_form(short_data); }),
        "Failed to retrieve value from the binary stream: received less bytes (20) than expected (32).\n"
        "--tr:Unable to unserialize digests array.");

    // Too short even for the first 32-bit word, so the error speaks of 4 bytes, not of the whole
    // header.
    const std::vector<unsigned char> short_header{1, 0, 0};
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { read_stream_form(short_header); }),
              "Failed to retrieve value from the binary stream: received less bytes (3) than expected (4).\n"
              "--tr:Unable to unserialize digests array.");
}

// A stated size of 2 GiB over 10 bytes: the first 32 MiB piece fails, and the storage has
// grown only with the bytes that came; so do the types of the mixed form.
TEST(DigestsArray, StatedSizeReservesNothingBeforeTheBytesArrive) {
    // Without the hooks the sizes of allocations cannot be seen, and the check would prove
    // nothing.
    if (!test_support::kAllocationsWatched) {
        GTEST_SKIP() << "needs the address sanitizer's allocation hooks";
    }
    // Four digests of 2^29 bytes each make 2^31 bytes, of which two are there.
    std::vector<unsigned char> data = header_bytes(1u << 29, 4);
    data.push_back(0xAA);
    data.push_back(0xBB);
    // The mixed form reads its types before its digests, so a count of 2^32 - 1 already asks for
    // almost 4 GiB of types. Only 100 bytes follow.
    std::vector<unsigned char> types = header_bytes(16 | (2u << 30), 0xFFFFFFFF);
    types.resize(8 + 100);
    const struct {
        const char* name;
        const std::vector<unsigned char>& bytes;
        const char* failure;
    } cases[] = {
        {"data", data,
         "Failed to retrieve value from the binary stream: received less bytes (2) than expected "
         "(33554432).\n"
         "--tr:Unable to unserialize digests array."},
        {"types", types,
         "Failed to retrieve value from the binary stream: received less bytes (100) than expected "
         "(33554432).\n"
         "--tr:Unable to unserialize digests array."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made for each case after the inputs exist, so that their buffers are not among the
        // allocations it sees during the read.
        test_support::allocation_watch_t watch;
        ASSERT_TRUE(watch.hooked());
        EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { read_stream_form(c.bytes); }), c.failure);
        // Far below the 32 MiB of one piece, so even reserving a single piece before its bytes
        // arrive would fail here.
        EXPECT_LT(watch.largest(), 2 * kMiB);
    }
}

// A digest size of 2^30 would overwrite the kind bits; both fields are refused with the
// narrowing error. Neither array holds a byte.
TEST(DigestsArray, SizesBeyondTheHeaderFieldsAreRefusedOnWrite) {
    // In each row the other factor is zero, so the array itself can be built without memory and
    // only the write can fail.
    const struct {
        uint64_t digest_size;
        uint64_t count;
        const char* failure;
    } cases[] = {
        {uint64_t{1} << 30, 0, "Unable to cast value from [m] to [j]. Value: [1073741824]"},
        {0, uint64_t{1} << 32, "Unable to cast value from [m] to [j]. Value: [4294967296]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        const auto array = boost::make_shared<digests_array_t>(c.digest_size, c.count);
        const auto dev = boost::make_shared<mem_dev_t>();
        const std::string failure = what_of([&] { digest::WriteDigestsArray(dev, array); });
        // Compares just the first line, the cast error itself; the serializer's own line is looked
        // for separately, wherever it follows.
        EXPECT_EQ(failure.substr(0, failure.find('\n')), c.failure);
        EXPECT_NE(failure.find("\n--tr:Unable to serialize digests array."), std::string::npos) << failure;
        // Both fields are checked before anything is written, so a refused array leaves no half
        // header on the device.
        EXPECT_EQ(dev->size(), 0u);
    }
    // The largest size that fits is written as it is.
    const auto largest = boost::make_shared<digests_array_t>((uint64_t{1} << 30) - 1, 0);
    // 2^30 - 1 fills all the size bits and leaves the two kind bits at 0.
    EXPECT_EQ(stream_form(largest), header_bytes((1u << 30) - 1, 0));
}

// A product beyond 64 bits would wrap into a small array that the elements then overrun.
TEST(DigestsArray, SizeTimesCountBeyondSixtyFourBitsIsRefused) {
    // 2^40 times (2^24 + 1) is 2^64 + 2^40. Cut to 64 bits, that leaves 2^40 bytes, room for a
    // single element out of 16777217.
    EXPECT_EQ(
        what_of<exc::runtime_exc_t>([] { digests_array_t(uint64_t{1} << 40, (uint64_t{1} << 24) + 1); }),
        "std::bad_array_new_length\nCannot allocate memory for the digests array. Digest size: "
        "[1099511627776]. "
        "Digests count: [16777217].");
}

TEST(DigestsArray, ElementAccessChecksSizeAndIndex) {
    const array_ptr_t array = four_elements(digest::kDigestTypeMd5);
    // The size has to match exactly: a longer digest is not cut, and by the same check a shorter
    // one is not padded.
    EXPECT_EQ(
        what_of<exc::runtime_exc_t>([&] { array->SetDigestAt(0, digest_value_t(32, 3)); }),
        "Cannot set the value of a digests array element, because size of an array element and the specified "
        "are different. Specified: [32]. Required: [16].");
    // Index 4 is the first one past the end of four elements. The size is right here, so the index
    // check is what answers.
    EXPECT_EQ(
        what_of<exc::runtime_exc_t>([&] { array->SetDigestAt(4, filled_value(1, 0)); }),
        "Cannot set the value of a digests array element, because element index is out of array's range. "
        "Element index: [4]. Array size: [4].");
    digest_value_t out;
    EXPECT_EQ(
        what_of<exc::runtime_exc_t>([&] { array->GetDigestAt(4, out); }),
        "Cannot get the value of a digests array element, because element index is out of array's range. "
        "Element index: [4]. Array size: [4].");
    // `out` is no 16-byte digest at this point, but the index is reported first; an index out of
    // range is an error, not just "not equal".
    EXPECT_EQ(
        what_of<exc::runtime_exc_t>([&] { array->CompareDigestAt(7, out); }),
        "Cannot compare an element of digests array with the specified digest: out or range error occured. "
        "Element index: [7]. Array size: [4].");

    // A match needs the same bytes, type and size; the three lines below change one of them at a
    // time.
    EXPECT_TRUE(array->CompareDigestAt(1, filled_value(0x11, digest::kDigestTypeMd5)));
    EXPECT_FALSE(array->CompareDigestAt(1, filled_value(0x12, digest::kDigestTypeMd5)));
    EXPECT_FALSE(array->CompareDigestAt(1, filled_value(0x11, digest::kDigestTypeBlake3_128)));
    // A different size is simply unequal here, while SetDigestAt() treats it as an error.
    EXPECT_FALSE(array->CompareDigestAt(1, digest_value_t(15, digest::kDigestTypeMd5)));

    // Changes the type alone, as the last check of this test confirms. It also makes the array
    // mixed, because the other three elements stay md5.
    array->SetDigestTypeAt(0, digest::kDigestTypeSha256);
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { array->GetDigestTypeAt(4); }),
              "digests_array_t::GetDigestTypeAt(): digest id [4] is out of bounds");
    // This one reports a bad index with the standard exception, not with runtime_exc_t as the
    // calls above do, so a caller has to catch both.
    EXPECT_THROW(array->SetDigestTypeAt(4, 0), std::out_of_range);
    EXPECT_EQ(element_at(*array, 0), filled_value(0x10, digest::kDigestTypeSha256));
}

TEST(DigestsArray, ReplaceItemsCopiesBytesAndTypes) {
    const array_ptr_t source = four_elements(digest::kDigestTypeBlake3_128);
    // Larger than the source and of type 0 (md5) throughout, so untouched elements can be told
    // from replaced ones.
    const auto target = boost::make_shared<digests_array_t>(16, 6);
    target->SetDigestAt(0, filled_value(0x01, digest::kDigestTypeMd5));
    // Takes source elements 0 to 2 and puts them at 2 to 4: the first argument is a position in
    // the target, and the source is read from its start.
    target->ReplaceItems(2, 3, *source);
    // Blake3 elements now stand among md5 ones, so the target had to change to one type per
    // element.
    EXPECT_EQ(target->GetStorageKind(), 2);
    EXPECT_EQ(element_at(*target, 0), filled_value(0x01, digest::kDigestTypeMd5));
    EXPECT_EQ(element_at(*target, 2), filled_value(0x10, digest::kDigestTypeBlake3_128));
    EXPECT_EQ(element_at(*target, 4), filled_value(0x12, digest::kDigestTypeBlake3_128));
    // Element 5 lies just behind the replaced range and keeps its type.
    EXPECT_EQ(target->GetDigestTypeAt(5), digest::kDigestTypeMd5);

    // Items 4, 5 and 6 are wanted and the target ends at 5. The 7 in the message is the end of the
    // range, one past its last item.
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { target->ReplaceItems(4, 3, *source); }),
              "Cannot replace items (4-7) because size of the digests array is too small (6) ");
    EXPECT_EQ(what_of<exc::runtime_exc_t>(
                  [&] { target->ReplaceItems(0, 1, *boost::make_shared<digests_array_t>(32, 1)); }),
              "Cannot replace items in the digests array because sizes of digests are different (16, 32).");
    // The source must hold what it gives: five of its four elements would be read past its end.
    EXPECT_EQ(what_of<exc::runtime_exc_t>([&] { target->ReplaceItems(0, 5, *source); }),
              "Cannot replace items (0-5) because size of the digests array is too small (4) ");
}

TEST(DigestsArray, CloneIsEqualAndIndependent) {
    const array_ptr_t array = four_elements(digest::kDigestTypeBlake3_128);
    const array_ptr_t copy = array->Clone();
    EXPECT_TRUE(*copy == *array);
    EXPECT_EQ(copy->GetStorageKind(), 1);
    // Keeps the blake3 type, so only the bytes differ and the comparison below turns on them
    // alone.
    copy->SetDigestAt(0, filled_value(0x99, digest::kDigestTypeBlake3_128));
    EXPECT_FALSE(*copy == *array);
    // The original still has its old bytes: the two arrays share no storage.
    EXPECT_EQ(element_at(*array, 0), filled_value(0x10, digest::kDigestTypeBlake3_128));

    // A fresh array's clone stays without common type: its first element decides it.
    const array_ptr_t fresh = boost::make_shared<digests_array_t>(16, 2)->Clone();
    // If cloning had fixed type 0 as the common type, this sha256 element would have made the
    // array mixed, kind 2 instead of 1.
    fresh->SetDigestAt(0, filled_value(0x01, digest::kDigestTypeSha256));
    EXPECT_EQ(fresh->GetStorageKind(), 1);
}

// Equality asks the same type of every element, whichever form each array keeps it in, so it
// holds both ways or neither.
TEST(DigestsArray, EqualityComparesTheTypesOfEveryElementInEitherForm) {
    const array_ptr_t uniform = four_elements(digest::kDigestTypeMd5);
    const array_ptr_t mixed = four_elements(digest::kDigestTypeMd5);
    // From here on this array keeps a type per element, even after the next change makes all its
    // types equal again.
    mixed->SetDigestTypeAt(1, digest::kDigestTypeSha256);
    EXPECT_FALSE(*uniform == *mixed);
    EXPECT_FALSE(*mixed == *uniform);
    mixed->SetDigestTypeAt(1, digest::kDigestTypeMd5);
    // Now kind 0 is compared with kind 2, in both directions: the types match element by element,
    // so the arrays are equal.
    EXPECT_TRUE(*uniform == *mixed);
    EXPECT_TRUE(*mixed == *uniform);

    // The digest bytes are the same in both; the common type alone makes the difference.
    EXPECT_FALSE(*four_elements(digest::kDigestTypeBlake3_128) == *uniform);
    // No element, no type to differ in.
    const auto empty = boost::make_shared<digests_array_t>(16, 0);
    const auto empty_blake3 = boost::make_shared<digests_array_t>(16, 0);
    empty_blake3->SetDigestTypeAt(0, digest::kDigestTypeBlake3_128);
    EXPECT_TRUE(*empty == *empty_blake3);
    // All bytes here are zero, so only the element counts, 3 and 4, tell the arrays apart.
    EXPECT_FALSE(*boost::make_shared<digests_array_t>(16, 3) == *boost::make_shared<digests_array_t>(16, 4));
    // Both arrays hold 32 zero bytes, as 8 times 4 and as 16 times 2. Comparing just the raw
    // storage would call them equal.
    EXPECT_FALSE(*boost::make_shared<digests_array_t>(8, 4) == *boost::make_shared<digests_array_t>(16, 2));
}

TEST(BlockDigests, RegionBlocksFromADeviceSource) {
    constexpr uint64_t kBlock = 4096;
    // 8292 bytes: two full blocks and 100 bytes.
    const std::vector<unsigned char> data = patterned_bytes(2 * kBlock + 100);
    const auto dev =
        boost::make_shared<mem_dev_t>(boost::make_shared<cnt::array_t<char>>(data.begin(), data.end()));
    // The source joins the device with the engine. calc_block_digests() takes its digests from it
    // and reads the device through it alone.
    digest::dev_block_digest_source_t source(dev, boost::make_shared<alglib::calc::md5_digest_engine_t>());
    // One element more than the region reaches, to see that nothing is written behind its last
    // block.
    const auto array = boost::make_shared<digests_array_t>(16, 6);

    // The region starts at block 2 of the disk; its last block is short.
    digest::calc_block_digests(*array, 2 * kBlock, data.size(), kBlock, source);
    // The region's offset of 8192 divided by 4096 gives element 2 as the first to be set. The
    // offset chooses elements only: the device holds just the region and is read from its own
    // beginning.
    EXPECT_EQ(element_at(*array, 2), alglib::calc::calc_md5_digest(data.data(), kBlock));
    EXPECT_EQ(element_at(*array, 3), alglib::calc::calc_md5_digest(data.data() + kBlock, kBlock));
    // The last block is digested over its 100 bytes, without padding to the block size.
    EXPECT_EQ(element_at(*array, 4), alglib::calc::calc_md5_digest(data.data() + 2 * kBlock, 100));
    // Still as a new array has it: zero bytes of type 0.
    EXPECT_EQ(element_at(*array, 5), digest_value_t(16, digest::kDigestTypeMd5));
    // The region was read to its end and not past it.
    EXPECT_EQ(dev->remaining(), 0u);
}

TEST(BlockDigests, BlocksLargerThanTheSourceBufferAndShortSources) {
    // 3 MiB + 1 byte blocks pass the source's 1 MiB buffer several times.
    const uint64_t block = 3 * kMiB + 1;
    // One whole block of 3145729 bytes and a last one of 10.
    const std::vector<unsigned char> data = patterned_bytes(block + 10);
    const auto dev =
        boost::make_shared<mem_dev_t>(boost::make_shared<cnt::array_t<char>>(data.begin(), data.end()));
    digest::dev_block_digest_source_t source(dev,
                                             boost::make_shared<alglib::calc::blake3_128_digest_engine_t>());
    const auto array = boost::make_shared<digests_array_t>(16, 2);
    digest::calc_block_digests(*array, 0, data.size(), block, source);
    // The source needs three full buffers and one more byte for this block; the one-call digest
    // gets it in a single piece. Equal results show that the cuts leave no trace.
    EXPECT_EQ(element_at(*array, 0), alglib::calc::calc_blake3_128_digest(data.data(), block));
    EXPECT_EQ(element_at(*array, 1), alglib::calc::calc_blake3_128_digest(data.data() + block, 10));

    // The device ends inside the second block of the region.
    dev->seek(0);
    // This region claims two full blocks. The first takes 3145729 bytes and leaves 10, while the
    // second asks for a full buffer of 1 MiB, which is why the error expects 1048576 bytes and not
    // the block size.
    EXPECT_EQ(
        what_of<exc::runtime_exc_t>([&] { digest::calc_block_digests(*array, 0, 2 * block, block, source); }),
        "Failed to retrieve value from the binary stream: received less bytes (10) than expected (1048576).");
    // A region beyond the array: its error passes through.
    dev->seek(0);
    // An offset of two blocks leads to element 2 of an array that ends at 1. The 10 bytes asked
    // for can be read, so the failure comes from storing the digest.
    EXPECT_EQ(
        what_of<exc::runtime_exc_t>(
            [&] { digest::calc_block_digests(*array, 2 * block, 10, block, source); }),
        "Cannot set the value of a digests array element, because element index is out of array's range. "
        "Element index: [2]. Array size: [2].");
}
