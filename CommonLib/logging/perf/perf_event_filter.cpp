/*
 * Keeps one bit per event id and fills the bits from the agent options or from a fixed preset.
 * Enabling goes through mask_for, where the array grows, while the tests only read and treat a
 * group past the end as disabled. Both fill methods start with Clear and then only set bits, so
 * overlapping sets and the order of the enables make no difference.
 */
#include "CommonLib/logging/perf/perf_event_filter.h"

#include "CommonLib/config/agent_options.h"

namespace perf {
namespace {

// Groups 0 to 99 cover ids up to 0x63FF, so the sets in this file, whose highest group is 0x35
// (53), need no second growth.
constexpr size_t kInitialGroups = 100;
constexpr size_t kGrowthReserve = 5;

}  // namespace

void CPerfEventFilter::Clear() {
    masks_.clear();
}

// Use the returned reference at once: a later growth or Clear invalidates it. On an empty array,
// group 120 first gets 100 masks and then 125; added masks are all zero and existing ones are
// kept.
CPerfEventFilter::mask_t& CPerfEventFilter::mask_for(uint32_t id) {
    const uint32_t group = id >> 8;
    if (masks_.empty()) {
        masks_.resize(kInitialGroups, mask_t{});
    }
    if (group >= masks_.size()) {
        masks_.resize(static_cast<size_t>(group) + kGrowthReserve, mask_t{});
    }
    return masks_[group];
}

void CPerfEventFilter::EnableEvent(uint32_t id) {
    // The top two bits of the low byte pick the word and id & 63 the bit in it: 0x2C5 has low byte
    // 197, so word 3, bit 5. IsEventEnabled must split the id the same way.
    mask_for(id)[(id & 0xFF) >> 6] |= uint64_t{1} << (id & 63);
}

void CPerfEventFilter::EnableGroup(uint32_t id) {
    mask_for(id).fill(~uint64_t{0});
}

bool CPerfEventFilter::IsGroupEnabled(uint32_t id) const {
    const uint32_t group = id >> 8;
    if (group >= masks_.size()) {
        return false;
    }
    for (uint64_t word : masks_[group]) {
        if (word != 0) {
            return true;
        }
    }
    return false;
}

bool CPerfEventFilter::IsEmpty() const {
    for (const mask_t& mask : masks_) {
        for (uint64_t word : mask) {
            if (word != 0) {
                return false;
            }
        }
    }
    return true;
}

// Takes ids, not group numbers: 0x1700 names group 0x17, whereas 0x17 would enable group 0.
void CPerfEventFilter::enable_groups(std::initializer_list<uint32_t> groups) {
    for (uint32_t group : groups) {
        EnableGroup(group);
    }
}

// Both ends are included, so 0x501 to 0x504 sets four bits. last must stay below the largest
// uint32_t, or the loop condition never turns false.
void CPerfEventFilter::enable_range(uint32_t first, uint32_t last) {
    for (uint32_t id = first; id <= last; ++id) {
        EnableEvent(id);
    }
}

void CPerfEventFilter::enable_file_stat() {
    enable_groups({0x100, 0x200});
}

void CPerfEventFilter::enable_restore_stat() {
    enable_groups({0x000, 0x100, 0x200});
    enable_range(0x501, 0x504);
    enable_range(0x600, 0x60B);
}

void CPerfEventFilter::enable_backup_stat() {
    enable_groups({0x000, 0x100, 0x200, 0x1700});
    enable_range(0x501, 0x504);
    enable_range(0x600, 0x60B);
    enable_range(0x701, 0x704);
    enable_range(0x801, 0x802);
}

void CPerfEventFilter::enable_tape_stat() {
    enable_groups({0x1600, 0x1B00});
}

void CPerfEventFilter::enable_ddboost_stat() {
    enable_groups({0x1800});
}

void CPerfEventFilter::enable_store_once_stat() {
    enable_groups({0x1C00});
}

void CPerfEventFilter::enable_nfs_stat() {
    enable_groups({0x1A00, 0x2400});
}

void CPerfEventFilter::enable_nas_backup_stat() {
    enable_groups({0x2000, 0x2100});
}

void CPerfEventFilter::enable_msg_channel_stat() {
    enable_groups({0x2200});
}

void CPerfEventFilter::enable_isilon_stat() {
    enable_groups({0x2500});
}

void CPerfEventFilter::enable_io_async_stat() {
    enable_groups({0x2700});
}

void CPerfEventFilter::enable_ndmp_stat() {
    enable_groups({0x1E00});
}

void CPerfEventFilter::enable_latency_throttling_stat() {
    enable_range(0x1900, 0x1907);
}

void CPerfEventFilter::enable_wan_events() {
    enable_groups({0x000, 0xB00, 0xC00, 0xD00, 0xE00, 0xF00, 0x1000, 0x1100, 0x1300, 0x1400});
}

void CPerfEventFilter::enable_socket_events() {
    enable_groups({0x1500, 0x1D00});
}

void CPerfEventFilter::enable_cloud_events() {
    // Group 0x1E00 is also the one enable_ndmp_stat sets, so either option lets it through.
    enable_groups({0x1E00, 0x1F00, 0x3000, 0x3100, 0x3200});
}

void CPerfEventFilter::enable_file_backup_events() {
    enable_groups({0x3300, 0x3400, 0x3500});
}

void CPerfEventFilter::FillFromAgentOptions(const CAgentOptions& options) {
    Clear();
    struct row_t {
        bool (CAgentOptions::*option)() const;
        void (CPerfEventFilter::*enable)();
    };
    static const row_t rows[] = {
        {&CAgentOptions::GetCollectFileStat, &CPerfEventFilter::enable_file_stat},
        {&CAgentOptions::GetCollectRestoreStat, &CPerfEventFilter::enable_restore_stat},
        {&CAgentOptions::GetCollectBackupStat, &CPerfEventFilter::enable_backup_stat},
        {&CAgentOptions::GetCollectTapeStat, &CPerfEventFilter::enable_tape_stat},
        {&CAgentOptions::GetCollectDDBoostStat, &CPerfEventFilter::enable_ddboost_stat},
        {&CAgentOptions::GetCollectStoreOnceStat, &CPerfEventFilter::enable_store_once_stat},
        {&CAgentOptions::GetCollectNfsStat, &CPerfEventFilter::enable_nfs_stat},
        {&CAgentOptions::GetCollectNasBackupStat, &CPerfEventFilter::enable_nas_backup_stat},
        {&CAgentOptions::GetCollectMsgChannelStat, &CPerfEventFilter::enable_msg_channel_stat},
        {&CAgentOptions::GetCollectIsilonStat, &CPerfEventFilter::enable_isilon_stat},
        {&CAgentOptions::GetCollectIoAsyncStat, &CPerfEventFilter::enable_io_async_stat},
        {&CAgentOptions::GetCollectNdmpStat, &CPerfEventFilter::enable_ndmp_stat},
        {&CAgentOptions::GetCollectLatencyThrottlingPerfData,
         &CPerfEventFilter::enable_latency_throttling_stat},
        {&CAgentOptions::GetCollectWanEvents, &CPerfEventFilter::enable_wan_events},
        {&CAgentOptions::GetCollectSocketEvents, &CPerfEventFilter::enable_socket_events},
        {&CAgentOptions::GetCollectCloudEvents, &CPerfEventFilter::enable_cloud_events},
        {&CAgentOptions::GetFbCollectPerfData, &CPerfEventFilter::enable_file_backup_events},
    };
    for (const row_t& row : rows) {
        if ((options.*row.option)()) {
            (this->*row.enable)();
        }
    }
    // Must be tested before the common groups are added: with no option on, the filter stays empty
    // and no event is recorded.
    if (!IsEmpty()) {
        enable_groups({0x400, 0xA00, 0x1200});
        EnableEvent(0x901);
    }
}

// Equals the result of FillFromAgentOptions with only the backup, WAN and cloud options on. The
// ids are listed again here, so a change to one of those sets does not reach this preset by
// itself.
void CPerfEventFilter::FillWanPreset() {
    Clear();
    enable_groups({0x000,  0x100,  0x200,  0x400,  0xA00,  0xB00,  0xC00,  0xD00,  0xE00,  0xF00, 0x1000,
                   0x1100, 0x1200, 0x1300, 0x1400, 0x1700, 0x1E00, 0x1F00, 0x3000, 0x3100, 0x3200});
    enable_range(0x501, 0x504);
    enable_range(0x600, 0x60B);
    enable_range(0x701, 0x704);
    enable_range(0x801, 0x802);
    EnableEvent(0x901);
}

}  // namespace perf
