// The packets of the reconnectable channel in memory: pooled byte buffers that hold exactly the
// wire bytes, header first (integers little-endian, no padding):
//
//   offset 0  1 byte   type (packet_type.h)
//   offset 1  4 bytes  payload size, unsigned
//   offset 5  8 bytes  serial, unsigned
//   offset 13          payload
//
// A buffer is 13 bytes longer than its size class; its capacity is the class size. One allocator
// serves one channel; its classes come from the agent option AgentPacketPoolLimits ("size:count"
// items joined by ","; each class is size + 256 bytes and keeps up to count free buffers), by
// default 4352:32, 16640:8, 65792:4, 262400:32 and 1048832:64.
//
//   auto allocator = alglib::reconnect::create_packet_mem_allocator();
//   alglib::reconnect::packet_ref_t p = allocator->allocate(5);
//   set_packet_type(p, 0); set_payload_size(p, 5); std::memcpy(payload(p), "hello", 5);
//   write_packet(device, p);
//
// Any thread may allocate, copy and release references; the allocator's class list is fixed
// after construction and read without a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/streams/array.h"
#include "CommonLib/streams/io_dev.h"
#include "network/reconnect/obj_pool.h"

namespace alglib {
namespace reconnect {

// One buffer.
using data_packet_t = boost::shared_ptr<cnt::array_t<char>>;
using packet_pool_t = pool::CObjPool<data_packet_t>;
// A counted reference to a pooled buffer; an empty one stands for "no packet".
using packet_ref_t = pool::CObjRef<data_packet_t>;

constexpr uint64_t kPacketHeaderSize = 13;

class packet_mem_allocator_t {
public:
    struct size_class_t {
        uint64_t size = 0;  // the payload capacity of its buffers
        boost::shared_ptr<packet_pool_t> pool;
    };
    struct class_limit_t {
        uint64_t size = 0;
        uint32_t count = 0;
    };

    // One pool per class, in the given order, which must be ascending and not empty.
    explicit packet_mem_allocator_t(const std::vector<class_limit_t>& classes);

    // A buffer whose capacity is at least `payload_size` when a class that large exists, else of
    // the largest class: a cached buffer of the picked class or of the first larger class that
    // has one, or else a new zero-filled buffer of the picked class. A reused buffer keeps its
    // bytes.
    packet_ref_t allocate(uint64_t payload_size);
    // The first class at least `payload_size` large, or the largest.
    const size_class_t& find_size_class(uint64_t payload_size) const;
    // The most of `wanted` bytes that one data packet may carry: its payload stays within the size
    // of the class picked for that payload minus the header, so that a peer whose buffers are the
    // class size including the header takes it as well.
    uint64_t max_data_payload(uint64_t wanted) const;

    const std::vector<size_class_t>& size_classes() const { return classes_; }

private:
    std::vector<size_class_t> classes_;
};

// The classes of `limits` in the option's form; the five defaults for an empty text. A size or
// count that is no unsigned 32-bit decimal number fails with the parser's error; a later item of
// the same class size replaces the earlier count; a count of 0, or one whose buffers would pass
// the bound of CommonLib/config/packet_pool_limits.h (256 MiB per class, and per buffer), fails
// with CheckPacketPoolClass's error.
std::vector<packet_mem_allocator_t::class_limit_t> parse_packet_pool_limits(const std::string& limits);
// An allocator over the classes of CAgentOptions' AgentPacketPoolLimits.
boost::shared_ptr<packet_mem_allocator_t> create_packet_mem_allocator();
// The same over the classes of `limits`.
boost::shared_ptr<packet_mem_allocator_t> create_packet_mem_allocator(const std::string& limits);

// Header accessors on a non-empty reference. Setting a type that does not fit a signed byte, or a
// payload size that does not fit 32 bits, raises exc::CRuntimeExcWithStack "Unable to cast value
// from [%1] to [%2]. Value: [%3]".
int8_t packet_type(const packet_ref_t& p);
void set_packet_type(const packet_ref_t& p, int type);
uint32_t payload_size(const packet_ref_t& p);
void set_payload_size(const packet_ref_t& p, uint64_t size);
uint64_t packet_serial(const packet_ref_t& p);
void set_packet_serial(const packet_ref_t& p, uint64_t serial);
char* payload(const packet_ref_t& p);
// The buffer's length minus the header.
uint64_t capacity(const packet_ref_t& p);
constexpr uint64_t packet_length(uint64_t payload_size) {
    return payload_size + kPacketHeaderSize;
}

// One write of the header and the payload; what the device returns.
uint64_t write_packet(io::io_dev_t& device, const packet_ref_t& p);
// One packet: the header in one read, then the payload in one read (none for an empty payload).
// An empty reference when the header read returned (uint64_t)-1, the end of the stream. Errors
// (exc::runtime_exc_t): "Device was closed before full data packet was received." (any other
// header count), "Invalid packet size. Payload size: [%1]. Allocation size: [%2]" (the payload
// does not fit the buffer), "Device was closed before data packet payload was received.".
// Relies on the device reading the whole count or -1, as the channel's devices do.
packet_ref_t read_packet(io::io_dev_t& device, packet_mem_allocator_t& allocator);

}  // namespace reconnect
}  // namespace alglib
