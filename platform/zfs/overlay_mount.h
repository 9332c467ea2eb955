// `zfs mount -O`: a file system mounted at its mountpoint over a folder that is not empty, as a
// current ZFS on Linux mounts with its `overlay` property on (its default) or with `-O`. zfs-fuse's
// zfs refuses such a folder ("directory is not empty"), and its daemon aborts on `-O` (killing
// every pool's mounts), so the front command never passes `-O` on: it hides the folder's content
// from zfs-fuse's check alone, in a mount namespace of its own, and asks the daemon (which mounts
// in its own namespace, where the folder keeps what it holds) to mount with fuse's "nonempty".
//
//   const zfsstandin::mount_request_t request = zfsstandin::parse_mount_args({"-O", "tank/c"});
//   return zfsstandin::run_overlay_mount(request);      // the exit code
#pragma once

#include <string>
#include <vector>

namespace zfsstandin {

// One `zfs mount` call, as far as the front command needs to know it.
struct mount_request_t {
    bool overlay = false;     // -O
    bool all = false;         // -a
    std::string options;      // the -o values, joined with ","
    std::string filesystem;   // the operand; empty unless there is exactly one
    std::string usage_error;  // why the call cannot be made with -O, empty when it can
};

// Parses the arguments after "mount"; never throws. `overlay` is set wherever -O stands (also after
// a wrong option), so that zfs-fuse never gets it. usage_error says what is wrong for a mount with
// -O: -a, no file system or more than one, an option zfs does not know, -o without its value.
mount_request_t parse_mount_args(const std::vector<std::string>& args);

// Whether `folder` is a folder that holds an entry other than "." and "..". A path that is not
// there or is no folder holds nothing here: zfs-fuse says itself why it cannot mount there.
bool folder_holds_entries(const std::string& folder);

// Mounts request.filesystem at its mountpoint property, over what the folder holds; an empty
// folder gets zfs-fuse's own mount. zfs-fuse's output passes through; returns the exit code (1
// when the mountpoint is "none" or "legacy", with zfs's text).
int run_overlay_mount(const mount_request_t& request);

}  // namespace zfsstandin
