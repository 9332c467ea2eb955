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

struct hold_tag_t {
    std::string tag;
    uint64_t time = 0;
};

// Thread-safe; several processes may use one folder at once.
class hold_registry_t {
public:
    explicit hold_registry_t(std::string folder = kHoldRegistryFolder);

    // A lock on the whole registry (flock on <folder>/.lock), released when it goes.
    class lock_t {
    public:
        explicit lock_t(int fd) : fd_(fd) {}
        lock_t(lock_t&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
        lock_t(const lock_t&) = delete;
        lock_t& operator=(const lock_t&) = delete;
        ~lock_t();

    private:
        int fd_;
    };
    // Both create the folder when it is missing; they throw tool_error_t when they cannot.
    lock_t exclusive() const;
    lock_t shared() const;

    // The recorded tags of one snapshot, oldest first (then by tag). Throws tool_error_t when a
    // record cannot be read.
    std::vector<hold_tag_t> read(uint64_t guid) const;
    void add(uint64_t guid, const std::string& tag, uint64_t time) const;
    void remove(uint64_t guid, const std::string& tag) const;

    const std::string& folder() const { return folder_; }

private:
    lock_t take(int operation) const;
    std::string folder_;
};

// A snapshot's identity and its count of user holds, as zfs-fuse reports them.
struct snapshot_refs_t {
    std::string name;
    uint64_t guid = 0;
    uint64_t userrefs = 0;
};

// The refs of each named snapshot, in the given order. Throws tool_error_t with zfs's error text when
// one does not exist, and EZFS_BADTYPE when one is not a snapshot.
std::vector<snapshot_refs_t> query_snapshot_refs(const std::vector<std::string>& snapshots);

// SNAPSHOT (dataset@name) and the snapshots of that name of every dataset below the dataset, as
// `zfs list -r -t snapshot` names them: what a recursive hold, release or holds call covers.
// Throws tool_error_t with zfs's error text when the dataset cannot be listed.
std::vector<std::string> snapshots_of_the_same_name(const std::string& snapshot);

// The holds of one snapshot. Throws tool_error_t when it does not exist, is not a snapshot, or when
// its count of holds differs from the recorded tags (a hold made or released without the front
// command), since the tags would then be wrong.
std::vector<hold_tag_t> list_holds(const std::string& snapshot, const hold_registry_t& registry);

// Runs `zfs hold ARGS` or `zfs release ARGS` through zfs-fuse's zfs with the caller's standard
// streams and records the tag for each snapshot whose count of holds changed by one. `args` are the
// arguments after the subcommand ([-r] TAG SNAPSHOT...). Returns the real command's status.
exit_status_t hold_or_release(bool hold, const std::vector<std::string>& args,
                              const hold_registry_t& registry);

}  // namespace zfsstandin
