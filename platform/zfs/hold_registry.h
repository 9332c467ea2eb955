// The tags of user holds. zfs-fuse makes, counts and releases holds but cannot list their tags (its
// `zfs holds` needs a Python helper that the package lacks), so the front command records each tag
// as a hold is made or released through it, and zfs_get_holds and `zfs holds` read them back.
//
// Layout: <folder>/<snapshot guid>/<tag in hexadecimal>, each file holding the hold's time in
// seconds since 1970; <folder>/.lock serialises changes. The guid survives renames and is never
// given to another snapshot, so a destroyed pool can leave no tags to a new snapshot of the same
// name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/zfs/tool_runner.h"

namespace zfsstandin {

// Beside zfs-fuse's socket: the tags live as long as the daemon's run folder.
inline constexpr const char* kHoldRegistryFolder = "/var/run/zfs/holds";

struct HoldTag {
    std::string tag;
    uint64_t time = 0;
};

// Thread-safe; several processes may use one folder at once.
class HoldRegistry {
public:
    explicit HoldRegistry(std::string folder = kHoldRegistryFolder);

    // A lock on the whole registry (flock on <folder>/.lock), released when it goes.
    class Lock {
    public:
        explicit Lock(int fd) : fd_(fd) {}
        Lock(Lock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock();

    private:
        int fd_;
    };
    // Both create the folder when it is missing; they throw ToolError when they cannot.
    Lock Exclusive() const;
    Lock Shared() const;

    // The recorded tags of one snapshot, oldest first (then by tag). Throws ToolError when a
    // record cannot be read.
    std::vector<HoldTag> Read(uint64_t guid) const;
    void Add(uint64_t guid, const std::string& tag, uint64_t time) const;
    void Remove(uint64_t guid, const std::string& tag) const;

    const std::string& Folder() const { return folder_; }

private:
    Lock Take(int operation) const;
    std::string folder_;
};

// A snapshot's identity and its count of user holds, as zfs-fuse reports them.
struct SnapshotRefs {
    std::string name;
    uint64_t guid = 0;
    uint64_t userrefs = 0;
};

// The refs of each named snapshot, in the given order. Throws ToolError with zfs's error text when
// one does not exist, and EZFS_BADTYPE when one is not a snapshot.
std::vector<SnapshotRefs> QuerySnapshotRefs(const std::vector<std::string>& snapshots);

// SNAPSHOT (dataset@name) and the snapshots of that name of every dataset below the dataset, as
// `zfs list -r -t snapshot` names them: what a recursive hold, release or holds call covers.
// Throws ToolError with zfs's error text when the dataset cannot be listed.
std::vector<std::string> SnapshotsOfTheSameName(const std::string& snapshot);

// The holds of one snapshot. Throws ToolError when it does not exist, is not a snapshot, or when
// its count of holds differs from the recorded tags (a hold made or released without the front
// command), since the tags would then be wrong.
std::vector<HoldTag> ListHolds(const std::string& snapshot, const HoldRegistry& registry);

// Runs `zfs hold ARGS` or `zfs release ARGS` through zfs-fuse's zfs with the caller's standard
// streams and records the tag for each snapshot whose count of holds changed by one. `args` are the
// arguments after the subcommand ([-r] TAG SNAPSHOT...). Returns the real command's status.
ExitStatus HoldOrRelease(bool hold, const std::vector<std::string>& args, const HoldRegistry& registry);

}  // namespace zfsstandin
