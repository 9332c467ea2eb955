/*
 * Covers packet buffers and their wire form: which size class serves a request, which option
 * strings are refused, when a buffer returns to its cache, where the header fields lie and how
 * reading ends at a broken stream. A buffer goes from the allocator into counted references, and
 * the last one to let go hands it back to its class, so several tests watch the cached count or
 * compare raw addresses. Two sums recur: a class holds 256 bytes more than its option names, and a
 * buffer has 13 more for the header.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/runtime_exc_with_stack.h"
#include "network/reconnect/data_packet.h"
#include "network/reconnect/tests/channel_test_support.h"
#include "tests/support/what_of.h"

namespace {

using namespace alglib::reconnect;
using test_support::recording_dev_t;
using test_support::what_of;

TEST(PacketPool, DefaultClassesGiveTheCapacitiesOfTheFirstClassLargeEnough) {
    auto allocator = create_packet_mem_allocator("");
    const struct {
        uint64_t payload;
        uint64_t capacity;
    } cases[] = {{0, 4352}, {4352, 4352}, {4353, 16640}, {65792, 65792}, {2000000, 1048832}};
    for (const auto& c : cases) {
        packet_ref_t p = allocator->allocate(c.payload);
        EXPECT_EQ(capacity(p), c.capacity) << c.payload;
        EXPECT_EQ((*p)->size(), c.capacity + 13) << c.payload;
    }
}

TEST(PacketPool, OptionItemsOfOneSizeMakeOneClassWithTheLastCount) {
    auto allocator = create_packet_mem_allocator("100:2,100:5");
    ASSERT_EQ(allocator->size_classes().size(), 1u);
    // 100 + 256 = 356. The second item replaces the count of the first, so it is 5 and not 7.
    EXPECT_EQ(allocator->size_classes()[0].size, 356u);
    EXPECT_EQ(allocator->size_classes()[0].pool->cache_length(), 5u);

    EXPECT_EQ(what_of([] { create_packet_mem_allocator("100:x"); }),
              "Cannot convert string value to unsigned integer. Given string: [x].");
}

// Each class's free cache is made at once: counts whose buffers would pass 256 MiB, in one class or
// in all together, are refused before anything is allocated.
TEST(PacketPool, ACountBeyondTheBoundOfItsClassIsRefused) {
    // 4352 + 256 = 4608 bytes a buffer, and 268435456 / 4608 gives 58254 whole buffers; that very
    // count is accepted next.
    EXPECT_EQ(what_of([] { create_packet_mem_allocator("4352:3213862400"); }),
              "The packet pool class of 4608 bytes may keep at most 58254 buffers (268435456 bytes); "
              "3213862400 asked.");
    const auto allocator = create_packet_mem_allocator("4352:58254");
    ASSERT_EQ(allocator->size_classes().size(), 1u);
    EXPECT_EQ(allocator->size_classes()[0].pool->cache_length(), 58254u);
    // Each within its bound, but 512 MiB together: refused before any pool is made.
    EXPECT_EQ(what_of([] { create_packet_mem_allocator("0:1048576,4352:58254"); }),
              "The packet pool classes may keep at most 268435456 bytes together; 536869888 asked.");
    // 32 * 4352 + 255 * 1048832 = 267591424, just under the common bound.
    EXPECT_EQ(create_packet_mem_allocator("4096:32,1048576:255")->size_classes().size(), 2u);
    // A class of count 0 keeps nothing, but each of its packets would still take a new buffer of
    // the class's size: refused before any buffer of 1 GiB is made.
    EXPECT_EQ(what_of([] { create_packet_mem_allocator("1073741824:0"); }),
              "The packet pool class of 1073742080 bytes passes the 268435456 bytes that one packet may "
              "take.");
    EXPECT_EQ(what_of([] { create_packet_mem_allocator("4096:0"); }),
              "The packet pool class of 4352 bytes keeps no buffer; its count must be 1 or more.");
}

TEST(PacketPool, ReleasedBuffersStayCachedUpToTheClassCountAndAreHandedOutAgain) {
    auto allocator = create_packet_mem_allocator("");
    const auto& small = allocator->size_classes()[0];
    std::vector<packet_ref_t> held;
    std::vector<const void*> buffers;
    for (int i = 0; i < 40; ++i) {
        held.push_back(allocator->allocate(100));
        buffers.push_back(held.back().get());
    }
    held.clear();
    // Of the 40 buffers given back, 8 are beyond the class count and are not kept.
    EXPECT_EQ(small.pool->cached(), 32u);

    // The next 32 come from the cache (the buffers released last, those of 0 to 31), none new.
    for (int i = 0; i < 32; ++i) {
        held.push_back(allocator->allocate(100));
        EXPECT_NE(std::find(buffers.begin(), buffers.begin() + 32, held.back().get()), buffers.begin() + 32);
    }
    EXPECT_EQ(small.pool->cached(), 0u);
}

TEST(PacketPool, ALargerClassWithAFreeBufferServesASmallRequest) {
    auto allocator = create_packet_mem_allocator("");
    const void* larger = nullptr;
    {
        packet_ref_t p = allocator->allocate(10000);
        // Kept as a bare address, which adds no reference, so the end of the block returns the
        // buffer to its class.
        larger = p.get();
    }
    // The first class has no free buffer, so the free one of 16640 is taken before a new one is
    // made. A packet's capacity therefore cannot be worked out from the size asked for.
    packet_ref_t small = allocator->allocate(100);
    EXPECT_EQ(small.get(), larger);
    EXPECT_EQ(capacity(small), 16640u);
}

TEST(PacketPool, ReferencesShareOneCountAndTheLastReleaseReturnsTheBuffer) {
    auto allocator = create_packet_mem_allocator("");
    const auto& pool = allocator->size_classes()[0].pool;
    packet_ref_t first = allocator->allocate(1);
    packet_ref_t second = first;
    packet_ref_t third;
    third = second;
    EXPECT_EQ(first.use_count(), 3);
    // Assigning a reference to itself must neither add to the count nor take from it; a lost count
    // would return the buffer while it is still in use.
    third = third;
    EXPECT_EQ(first.use_count(), 3);
    second.release();
    third.release();
    EXPECT_EQ(pool->cached(), 0u);
    first.release();
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(pool->cached(), 1u);
}

TEST(PacketHeader, FieldsAreLittleEndianAtTheirOffsets) {
    auto allocator = create_packet_mem_allocator("");
    packet_ref_t p = allocator->allocate(5);
    set_packet_type(p, 0);
    set_payload_size(p, 5);
    set_packet_serial(p, 1);
    std::memcpy(payload(p), "hello", 5);
    recording_dev_t device;
    // 13 header bytes and 5 of payload: what is written follows the payload size, not the capacity
    // of 4352.
    EXPECT_EQ(write_packet(device, p), 18u);
    // The layout is type in 1 byte, size in 4, serial in 8. The length is given because the
    // literal holds zero bytes, at the first of which a plain C string would end.
    EXPECT_EQ(device.output(), std::string("\x00\x05\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00hello", 18));

    // Only the first line is compared, as this exception's text goes on after it.
    const auto first_line = [](const std::string& text) { return text.substr(0, text.find('\n')); };
    // Both values are one past their field: 127 is the highest type a signed byte holds,
    // 4294967295 the highest size in 32 bits.
    EXPECT_EQ(first_line(what_of<exc::CRuntimeExcWithStack>([&] { set_packet_type(p, 128); })),
              "Unable to cast value from [i] to [a]. Value: [128]");
    EXPECT_EQ(first_line(what_of<exc::CRuntimeExcWithStack>([&] { set_payload_size(p, 4294967296ull); })),
              "Unable to cast value from [m] to [j]. Value: [4294967296]");
}

// Serves its input to reads: what is left up to the count asked for, -1 once nothing is left.
class packet_source_dev_t : public io::io_dev_t {
public:
    explicit packet_source_dev_t(std::string input) : input_(std::move(input)) {}
    uint64_t read(void* buffer, uint64_t size) override {
        ++reads_;
        if (at_ == input_.size()) {
            return static_cast<uint64_t>(-1);
        }
        // A short count is returned when less is left than asked, so a reader must compare it with
        // the size it wanted and not just look for -1.
        const uint64_t got = std::min<uint64_t>(size, input_.size() - at_);
        std::memcpy(buffer, input_.data() + at_, got);
        at_ += got;
        return got;
    }
    uint64_t write(const void*, uint64_t size) override { return size; }
    int reads() const { return reads_; }

private:
    std::string input_;
    size_t at_ = 0;
    int reads_ = 0;
};

TEST(ReadPacket, ReadsHeaderAndPayloadOrReportsWhereTheStreamEnded) {
    auto allocator = create_packet_mem_allocator("");
    const std::string header_5("\x00\x05\x00\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00", 13);
    const std::string header_0("\x02\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00", 13);
    // The size bytes 01 01 10 00 read as 0x00100101 = 1048833, one more than the largest class
    // holds.
    const std::string too_big("\x00\x01\x01\x10\x00\x01\x00\x00\x00\x00\x00\x00\x00", 13);
    const struct {
        const char* name;
        std::string input;
        std::string error;
    } cases[] = {
        {"end before a header", "", "<empty>"},
        {"end inside a header", header_5.substr(0, 5),
         "Device was closed before full data packet was received."},
        {"end inside a payload", header_5 + "he",
         "Device was closed before data packet payload was received."},
        {"payload above the largest class", too_big + std::string(100, 'x'),
         "Invalid packet size. Payload size: [1048833]. Allocation size: [1048832]"},
    };
    for (const auto& c : cases) {
        packet_source_dev_t device(c.input);
        const std::string what = what_of([&] {
            // A stream that ends between packets gives an empty reference and no error; it is
            // turned into a text here so that one table can hold all outcomes.
            if (read_packet(device, *allocator).empty()) {
                throw exc::runtime_exc_t("<empty>");
            }
        });
        EXPECT_EQ(what, c.error) << c.name;
    }

    packet_source_dev_t device(header_5 + "hello" + header_0);
    packet_ref_t data = read_packet(device, *allocator);
    EXPECT_EQ(payload_size(data), 5u);
    EXPECT_EQ(packet_serial(data), 7u);
    EXPECT_EQ(std::string(payload(data), 5), "hello");
    // One read for the header and one for the payload.
    EXPECT_EQ(device.reads(), 2);
    // A packet without payload is complete after its header: no second read.
    packet_ref_t stop = read_packet(device, *allocator);
    EXPECT_EQ(packet_type(stop), 2);
    EXPECT_EQ(payload_size(stop), 0u);
    EXPECT_EQ(device.reads(), 3);
}

TEST(PacketPool, DataPacketsStayWithinTheClassPickedForThemMinusTheHeader) {
    auto allocator = create_packet_mem_allocator("");
    const struct {
        uint64_t wanted;
        // The class is picked by the wanted size alone, then 13 is taken off its capacity. 4340
        // falls in the class of 4352 and is cut to 4339, while 4353 falls in that of 16640, whose
        // limit of 16627 leaves it whole.
        uint64_t limit;
    } cases[] = {{10000, 10000}, {4339, 4339},       {4340, 4339},       {4352, 4339},
                 {4353, 4353},   {1048819, 1048819}, {1048820, 1048819}, {2000000, 1048819}};
    for (const auto& c : cases) {
        EXPECT_EQ(allocator->max_data_payload(c.wanted), c.limit) << c.wanted;
    }
}

}  // namespace
