// perf::CPerfEventFilter: which performance event ids the log records. A growable array of
// 256-bit masks indexed by event group (id >> 8); bit (id & 0xFF) of a group's mask stands for
// the id. It starts empty, so every test is false:
//
//   perf::CPerfEventFilter filter;
//   filter.EnableGroup(0x100);            // ids 0x100 to 0x1FF
//   filter.IsEventEnabled(0x105);         // true
//
// The array grows on the first enable to 100 groups, and to group + 5 when a later group lies
// beyond it; it shrinks only through Clear. No lock: the tests only read, and the program that
// starts the log fills the filter before other threads log events.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

class CAgentOptions;

namespace perf {

class CPerfEventFilter {
public:
    // No groups at all.
    void Clear();
    // Sets the id's bit / all 256 bits of the id's group.
    void EnableEvent(uint32_t id);
    void EnableGroup(uint32_t id);

    // False for a group beyond the array (never an error).
    bool IsEventEnabled(uint32_t id) const {
        const uint32_t group = id >> 8;
        if (group >= masks_.size()) {
            return false;
        }
        return ((masks_[group][(id & 0xFF) >> 6] >> (id & 63)) & 1u) != 0;
    }
    // True when any id of the id's group is enabled.
    bool IsGroupEnabled(uint32_t id) const;
    // True when no bit of any mask is set.
    bool IsEmpty() const;

    // Clear, then what each true Collect option of `options` names (one enable operation per
    // option below); when anything is enabled then, also groups 0x400, 0xA00, 0x1200 and event
    // 0x901 (processor, memory and start records, agent commands).
    void FillFromAgentOptions(const CAgentOptions& options);
    // Clear, then the set of the WAN service's log.
    void FillWanPreset();

    // The sets of the Collect options, each on its own.
    void enable_file_stat();                // CollectFileStat
    void enable_restore_stat();             // CollectRestoreStat
    void enable_backup_stat();              // CollectBackupStat
    void enable_tape_stat();                // CollectTapeStat
    void enable_ddboost_stat();             // CollectDDBoostStat
    void enable_store_once_stat();          // CollectStoreOnceStat
    void enable_nfs_stat();                 // CollectNfsStat
    void enable_nas_backup_stat();          // CollectNasBackupStat
    void enable_msg_channel_stat();         // CollectMsgChannelStat
    void enable_isilon_stat();              // CollectIsilonStat
    void enable_io_async_stat();            // CollectIoAsyncStat
    void enable_ndmp_stat();                // CollectNdmpStat
    void enable_latency_throttling_stat();  // CollectLatencyThrottlingPerfData
    void enable_wan_events();               // CollectWanEvents
    void enable_socket_events();            // CollectSocketEvents
    void enable_cloud_events();             // CollectCloudEvents
    void enable_file_backup_events();       // FbCollectPerfData

    // How many groups the array holds now.
    size_t group_count() const { return masks_.size(); }

private:
    using mask_t = std::array<uint64_t, 4>;

    // The mask of the id's group, growing the array as the enables say.
    mask_t& mask_for(uint32_t id);
    void enable_groups(std::initializer_list<uint32_t> groups);
    void enable_range(uint32_t first, uint32_t last);

    std::vector<mask_t> masks_;
};

}  // namespace perf
