// The bound on the agent option AgentPacketPoolLimits ("size:count" items joined by ","; each
// item is a size class of the reconnectable channel's packet pool, size + 256 bytes, and the
// number of free buffers its pool keeps). A pool makes its whole free list when the channel is
// made and may then hold that many buffers, so a count is bounded by the bytes it may keep:
// at most 256 MiB per size class, four times the largest default pool (64 buffers of 1 MiB),
// which also keeps the free list made up front at 16 MiB or less (256-byte classes).
//
//   CheckPacketPoolClass(4608, 3213862400);   // throws: at most 58254 buffers of 4608 bytes
//
// Free functions without state; any thread.
#pragma once

#include <cstdint>
#include <string>

constexpr uint64_t kPacketPoolClassMaxBytes = uint64_t(256) << 20;
// What a buffer of the pool holds besides an item's size.
constexpr uint64_t kPacketPoolClassExtra = 256;

// One "size:count" item as the channel's pools take it: the class size (the size plus
// kPacketPoolClassExtra) and the count. A size or count that is no unsigned 32-bit decimal
// number throws the number reader's exception (an exc::exc_base_t).
void ReadPacketPoolItem(const std::string& item, uint64_t& class_size, uint32_t& count);

// exc::runtime_exc_t "The packet pool class of %1 bytes may keep at most %2 buffers (%3 bytes);
// %4 asked." (class size, the most buffers within the bound, the bound, the count) when `count`
// buffers of `class_size` bytes pass the bound.
void CheckPacketPoolClass(uint64_t class_size, uint64_t count);

// The classes of an option text as the channel reads them (a later item of the same size
// replaces the earlier count), each checked by CheckPacketPoolClass in ascending order. An item
// whose size or count is no unsigned 32-bit decimal number ("oops", "8192" without its count)
// throws ReadPacketPoolItem's exception, as the channel's own reading would at every channel.
void CheckPacketPoolLimits(const std::string& limits);
