#include "network/reconnect/data_packet.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <boost/make_shared.hpp>

#include "CommonLib/config/agent_options.h"
#include "CommonLib/config/packet_pool_limits.h"
#include "CommonLib/errors/range_cast.h"
#include "CommonLib/errors/runtime_exc.h"

namespace alglib {
namespace reconnect {

namespace {

template <typename T>
T read_le(const char* at) {
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        value |= static_cast<T>(static_cast<unsigned char>(at[i])) << (8 * i);
    }
    return value;
}

template <typename T>
void write_le(char* at, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) {
        at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

char* buffer_of(const packet_ref_t& p) {
    return (*p)->data();
}

}  // namespace

packet_mem_allocator_t::packet_mem_allocator_t(const std::vector<class_limit_t>& classes) {
    classes_.reserve(classes.size());
    for (const class_limit_t& limit : classes) {
        classes_.push_back({limit.size, boost::make_shared<packet_pool_t>(limit.count)});
    }
}

const packet_mem_allocator_t::size_class_t& packet_mem_allocator_t::find_size_class(
    uint64_t payload_size) const {
    for (const size_class_t& size_class : classes_) {
        if (size_class.size >= payload_size) {
            return size_class;
        }
    }
    return classes_.back();
}

packet_ref_t packet_mem_allocator_t::allocate(uint64_t payload_size) {
    const size_class_t& picked = find_size_class(payload_size);
    auto it = std::find_if(classes_.begin(), classes_.end(),
                           [&](const size_class_t& size_class) { return &size_class == &picked; });
    for (; it != classes_.end(); ++it) {
        data_packet_t* object = nullptr;
        int32_t* counter = nullptr;
        if (it->pool->take(object, counter)) {
            *counter = 1;
            return packet_ref_t(object, counter, it->pool);
        }
    }
    auto buffer = boost::make_shared<cnt::array_t<char>>(picked.size + kPacketHeaderSize, '\0');
    return packet_ref_t(new data_packet_t(std::move(buffer)), new int32_t(1), picked.pool);
}

uint64_t packet_mem_allocator_t::max_data_payload(uint64_t wanted) const {
    uint64_t size = wanted;
    for (;;) {
        const uint64_t class_size = find_size_class(size).size;
        // Every class is at least 256 bytes (the option adds 256), so a limit stays above 0 and
        // each step makes the size smaller.
        const uint64_t limit = class_size > kPacketHeaderSize ? class_size - kPacketHeaderSize : 0;
        if (size <= limit) {
            return size;
        }
        size = limit;
    }
}

std::vector<packet_mem_allocator_t::class_limit_t> parse_packet_pool_limits(const std::string& limits) {
    // The classes are checked (each, and all together) before any pool makes its free list.
    std::map<uint64_t, uint32_t> classes = ReadPacketPoolLimits(limits);
    if (classes.empty()) {
        classes = {{4352, 32}, {16640, 8}, {65792, 4}, {262400, 32}, {1048832, 64}};
    }
    std::vector<packet_mem_allocator_t::class_limit_t> result;
    for (const auto& entry : classes) {
        result.push_back({entry.first, entry.second});
    }
    return result;
}

boost::shared_ptr<packet_mem_allocator_t> create_packet_mem_allocator() {
    return create_packet_mem_allocator(CAgentOptions::Instance().GetAgentPacketPoolLimits());
}

boost::shared_ptr<packet_mem_allocator_t> create_packet_mem_allocator(const std::string& limits) {
    return boost::make_shared<packet_mem_allocator_t>(parse_packet_pool_limits(limits));
}

int8_t packet_type(const packet_ref_t& p) {
    return static_cast<int8_t>(buffer_of(p)[0]);
}

void set_packet_type(const packet_ref_t& p, int type) {
    buffer_of(p)[0] = static_cast<char>(range_cast<int8_t>(type));
}

uint32_t payload_size(const packet_ref_t& p) {
    return read_le<uint32_t>(buffer_of(p) + 1);
}

void set_payload_size(const packet_ref_t& p, uint64_t size) {
    write_le<uint32_t>(buffer_of(p) + 1, range_cast<uint32_t>(size));
}

uint64_t packet_serial(const packet_ref_t& p) {
    return read_le<uint64_t>(buffer_of(p) + 5);
}

void set_packet_serial(const packet_ref_t& p, uint64_t serial) {
    write_le<uint64_t>(buffer_of(p) + 5, serial);
}

char* payload(const packet_ref_t& p) {
    return buffer_of(p) + kPacketHeaderSize;
}

uint64_t capacity(const packet_ref_t& p) {
    return (*p)->size() - kPacketHeaderSize;
}

uint64_t write_packet(io::io_dev_t& device, const packet_ref_t& p) {
    return device.write(buffer_of(p), packet_length(payload_size(p)));
}

packet_ref_t read_packet(io::io_dev_t& device, packet_mem_allocator_t& allocator) {
    char header[kPacketHeaderSize];
    const uint64_t got = device.read(header, kPacketHeaderSize);
    if (got == static_cast<uint64_t>(-1)) {
        return packet_ref_t();
    }
    if (got != kPacketHeaderSize) {
        throw exc::runtime_exc_t("Device was closed before full data packet was received.");
    }
    const uint32_t size = read_le<uint32_t>(header + 1);
    packet_ref_t p = allocator.allocate(size);
    std::memcpy(buffer_of(p), header, kPacketHeaderSize);
    if (capacity(p) < size) {
        throw exc::runtime_exc_t("Invalid packet size. Payload size: [%1]. Allocation size: [%2]", size,
                                 capacity(p));
    }
    if (size > 0 && device.read(payload(p), size) != size) {
        throw exc::runtime_exc_t("Device was closed before data packet payload was received.");
    }
    return p;
}

}  // namespace reconnect
}  // namespace alglib
