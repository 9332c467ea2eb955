// The bound on the agent option AgentPacketPoolLimits ("size:count" items joined by ","; each
// item is a size class of the reconnectable channel's packet pool, size + 256 bytes, and the
// number of free buffers its pool keeps). A pool makes its whole free list when the channel is
// made and may then hold that many buffers, so the counts are bounded by the bytes they may
// keep: at most 256 MiB for all classes of one option together (so per channel), which is also
// the most one class may keep: four times the largest default pool (64 buffers of 1 MiB), and
// the defaults keep 72.5 MiB. Every packet takes one buffer of its class, kept or not, so a class
// needs a count of 1 or more and one buffer within that bound too. A size and a count are plain
// decimal numbers, digits only: an item such as "32k", "0x40" or "4096:32;8192:64" is refused,
// never read as far as its digits go.
//
//   CheckPacketPoolClass(4608, 3213862400);          // throws: at most 58254 buffers of 4608 bytes
//   CheckPacketPoolLimits("1073741824:0");          // throws: one packet of 1 GiB, none kept
//   CheckPacketPoolLimits("4096:32,1048576:255");   // passes: 255.2 MiB together
//   CheckPacketPoolLimits("4096:32;8192:64");       // throws: "32;8192:64" is no number
//
// Free functions without state; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

constexpr uint64_t kPacketPoolClassMaxBytes = uint64_t(256) << 20;
// What all classes of one option may keep together.
constexpr uint64_t kPacketPoolMaxBytes = kPacketPoolClassMaxBytes;
// What one buffer (one packet) of a class may take: a class's whole bound.
constexpr uint64_t kPacketPoolBufferMaxBytes = kPacketPoolClassMaxBytes;
// What a buffer of the pool holds besides an item's size.
constexpr uint64_t kPacketPoolClassExtra = 256;

// One "size:count" item as the channel's pools take it: the class size (the size plus
// kPacketPoolClassExtra) and the count. A size or count that is not digits only raises
// exc::runtime_exc_t "Cannot convert string value to unsigned integer. Given string: [%1]."; one
// beyond 32 bits raises the cast error of range_cast.
void ReadPacketPoolItem(const std::string& item, uint64_t& class_size, uint32_t& count);

// exc::runtime_exc_t, in this order: "The packet pool class of %1 bytes passes the %2 bytes that
// one packet may take." (class size, kPacketPoolBufferMaxBytes) when one buffer of the class
// passes the bound; "The packet pool class of %1 bytes keeps no buffer; its count must be 1 or
// more." for a count of 0 (such a class would still allocate a buffer of its size per packet);
// "The packet pool class of %1 bytes may keep at most %2 buffers (%3 bytes); %4 asked." (class
// size, the most buffers within the bound, the bound, the count) when `count` buffers of
// `class_size` bytes pass the bound.
void CheckPacketPoolClass(uint64_t class_size, uint64_t count);

// The classes of an option text as the channel reads them (class size -> count; a later item of
// the same size replaces the earlier count), each checked by CheckPacketPoolClass in ascending
// order, then all together: exc::runtime_exc_t "The packet pool classes may keep at most %1
// bytes together; %2 asked." An item ReadPacketPoolItem refuses ("oops", "8192" without its
// count) raises its exception. An empty text gives no classes (the channel's defaults apply).
std::map<uint64_t, uint32_t> ReadPacketPoolLimits(const std::string& limits);

// ReadPacketPoolLimits for its checks only, at load: an item the channel cannot read would fail
// every channel made.
void CheckPacketPoolLimits(const std::string& limits);
