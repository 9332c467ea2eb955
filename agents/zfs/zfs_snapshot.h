// CZfsSnapshot: the ZFS agent's operations on one snapshot, named by its dataset and its own
// name (the full name "dataset@snapshot" is made here). Create, Remove and GetHolds go through
// libzfs; Clone, Hold, Release, Rollback and the send estimate run the zfs tool with an argument
// vector (no shell); SendSnapshot starts a background send session.
//
//   CZfsSnapshot::Create("tank/share", "daily-1");
//   CZfsSnapshot::Hold("kavor", "tank/share", "daily-1");
//   const uint64_t bytes = CZfsSnapshot::EstimateSendSize("tank/share", "daily-1", "");
//   const auto session = CZfsSnapshot::SendSnapshot("tank/share", "daily-1", "", "tank/copy", false);
//
// No state: static functions that act on the system's pools at once. Each failure carries the
// operation's context text as its last message line, with the plain names (not the full name)
// in it. They run on the agent's command thread, one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "agents/zfs/session.h"

namespace zfssupport {

class CZfsSnapshot {
public:
    // zfs_snapshot of "dataset@snapshot". Fails with the library's error, then "Failed to create
    // ZFS snapshot [%1] in the dataset [%2]." (snapshot, dataset).
    static void Create(const std::string& dataset, const std::string& snapshot);
    // zfs_destroy of the snapshot. Fails with "Failed to open ZFS snapshot." or "Failed to destroy
    // ZFS snapshot." after the library's error, then "Failed to remove ZFS snapshot [%1] from the
    // dataset [%2].".
    static void Remove(const std::string& dataset, const std::string& snapshot);
    // The tags that hold the snapshot, in the library's order (empty: none). Fails with "Failed to
    // open ZFS snapshot." or "Failed to list ZFS snapshot holds." after the library's error, then
    // "Failed to get holds for ZFS snapshot [%1], dataset [%2].".
    static std::vector<std::string> GetHolds(const std::string& dataset, const std::string& snapshot);

    // zfs clone SNAPSHOT TARGET. Fails with the tool's error, then "Failed to clone ZFS snapshot
    // [%1] from the dataset [%2] to dataset [%3].".
    static void Clone(const std::string& dataset, const std::string& snapshot, const std::string& target);
    // zfs hold TAG SNAPSHOT; then "Failed to hold ZFS snapshot [%1] for the dataset [%2].".
    static void Hold(const std::string& tag, const std::string& dataset, const std::string& snapshot);
    // zfs release TAG SNAPSHOT; then "Failed to release ZFS snapshot [%1] for the dataset [%2].".
    static void Release(const std::string& tag, const std::string& dataset, const std::string& snapshot);
    // zfs rollback SNAPSHOT (no -r: only the newest snapshot can be rolled back to); then "Failed
    // to rollback ZFS snapshot [%1] for the dataset [%2].".
    static void Rollback(const std::string& dataset, const std::string& snapshot);

    // The size in bytes that `zfs send -P -v -n [-i BASE] SNAPSHOT` announces on its "size" line;
    // 0 when it prints none. `incremental` empty: a full send of `base`. Fails with the tool's
    // error or "Cannot convert string value to unsigned integer. Given string: [%1].", then
    // "Failed to get estimate size for ZFS snapshot send. Base snapshot [%1], incremental
    // snapshot [%2] from the dataset [%3].".
    static uint64_t EstimateSendSize(const std::string& dataset, const std::string& base,
                                     const std::string& incremental);

    // Starts sending `base` (or the increment from `base` to `incremental`) of `dataset` into
    // `target` and lists the new session (SessionList). Returns at once; the send's own failure
    // shows as the session's status Failed. A pipeline that cannot start fails with "Failed to
    // start snapshot sending process." and lists nothing.
    static boost::shared_ptr<CSession> SendSnapshot(const std::string& dataset, const std::string& base,
                                                    const std::string& incremental, const std::string& target,
                                                    bool forceRecv);
    // Deprecated, always fails: exc::CNotImplExc "Method CZfsSnapshot::Transfer is deprecated. Use
    // CZfsSnapshot::SendSnapshot is not implemented." with the trace line "Failed to transfer ZFS
    // base snapshot [%1], incremental snapshot [%2] from the dataset [%3] to the dataset [%4].".
    // `dryRun` changes nothing. With the command dispatcher, in zfs_snapshot_transfer.cpp.
    [[noreturn]] static void Transfer(const std::string& dataset, const std::string& base,
                                      const std::string& incremental, const std::string& target, bool dryRun);
};

}  // namespace zfssupport
