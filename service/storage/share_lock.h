// The per-share lock of the storage manager: an operation holds the name of every share it
// touches for its whole run, so that two calls on one share run one after the other (the second
// then sees what the first left) and neither undoes what the other made.
//
//   const storage::share_names_guard_t names({shareDataset, zfsDataset});   // waits, then holds
//   ... the operation's steps ...
//
// A ZFS dataset is held under its share's name: a clone "<share>:_:<snapshot>" under "<share>".
// A guard takes all its names at once, after every one of them is free, so no two guards wait
// on each other whatever order they name them in. A thread may take a name it holds already (an
// operation calling another on the same share): that never waits. A thread that holds names
// must not wait for a new one that another thread may hold while it waits for one of these: an
// operation's outermost guard names everything it will touch. Thread-safe.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace storage {

// The name `dataset` is held under: the part before the first ":_:" (a clone's share), else
// `dataset` itself.
std::string share_name_of(const std::string& dataset);

class share_names_guard_t {
public:
    // Holds share_name_of of each non-empty name, waiting while another thread holds any.
    explicit share_names_guard_t(const std::vector<std::string>& names);
    ~share_names_guard_t();
    share_names_guard_t(const share_names_guard_t&) = delete;
    share_names_guard_t& operator=(const share_names_guard_t&) = delete;

private:
    std::vector<std::string> names_;
};

// A mount point held for the whole service, from a call's check of it against the rows until the
// call ends (its rows written): two calls of different shares that ask for one folder, or for
// folders one inside the other, run their checks one after the other, so that the second sees the
// first one's rows. A claim waits while another thread holds a claim on the same folder, one inside
// it or one above it; a thread may claim such folders again without waiting. It waits while it
// holds share names, which never wait for a claim: an operation takes its names first.
//
//   const storage::share_names_guard_t names({dataset});
//   const storage::mount_point_claim_t claim(mountPoint);   // waits, then holds
//   ... the check against the rows, the dataset, the rows ...
class mount_point_claim_t {
public:
    // Holds `mountPoint` (a path in normal form), waiting while another thread holds one that it
    // equals, lies inside or lies above.
    explicit mount_point_claim_t(const std::string& mountPoint);
    mount_point_claim_t(mount_point_claim_t&& other) noexcept;
    ~mount_point_claim_t();
    mount_point_claim_t(const mount_point_claim_t&) = delete;
    mount_point_claim_t& operator=(const mount_point_claim_t&) = delete;
    mount_point_claim_t& operator=(mount_point_claim_t&&) = delete;

private:
    std::string path_;  // empty once moved from, or with the guards off
};

// Whether one of the two folders (paths in normal form) is the other or lies inside it.
bool folders_overlap(const std::string& first, const std::string& second);

// Called by a guard or a claim that finds a name or a folder held by another thread, once, with
// that name or folder, outside the lock and before it waits (none by default): tests learn there
// that a second call waits for the first.
using share_wait_hook_t = std::function<void(const std::string& name)>;
void set_share_wait_hook(share_wait_hook_t hook);

namespace detail {

// Off, guards take nothing and operations write no records: only for the benchmarks that set the
// calls' cost with them beside their cost without them. On by default; never switched off in the
// service.
void set_share_guards_enabled(bool enabled);
bool share_guards_enabled();

}  // namespace detail
}  // namespace storage
