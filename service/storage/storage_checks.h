// The storage manager's refusals of request values that would make something other than was
// asked, each run before the operation changes anything: names that ZFS would cut short, client
// hosts that exportfs would read as part of the path, and mount points that belong to another
// share or resolve to another folder. Beside CheckMountPoint (storage_manager.h), which looks at
// a mount point's text alone.
//
//   storage::CheckName(dataset, "dataset");
//   storage::CheckClientHosts(clientHosts, "clientHosts");
//   storage::CheckMountPointIsFree(mountPoint, "mountPoint", dataset);
//
// Every refusal is exc::runtime_exc_t naming the argument (`argument`) and the value. Thread-safe:
// no state; the database is read on connections of their own.
#pragma once

#include <string>
#include <vector>

namespace storage {

// Refuses a dataset or snapshot name that holds a byte below 32: the agents pass a name on as a C
// string, so "P/nulB\0x" becomes "P/nulB" in ZFS while the rows keep the whole text (a share
// that is exported and that no lookup finds). "%1 [%2] is not valid: it holds a control byte
// (below 32)", the name shown with each such byte as "\xNN".
void CheckName(const std::string& name, const std::string& argument);

// Refuses a client host that holds a ":" unless it is an IPv6 address in brackets ("[::1]",
// "[fd00::]/64"): exportfs cuts "<host>:<path>" at the host's first ":", so "127.0.0.1:/etc"
// would export "/etc:<path>". "%1 [%2] is not valid: it holds \":\" and is not an IPv6 address in
// brackets".
void CheckClientHosts(const std::vector<std::string>& hosts, const std::string& argument);

// Refuses a mount point (already in the form CheckMountPoint accepts) that is the mount point of
// another share or of a dataset the rows name, or whose folder resolves to another path than its
// text (a symbolic link on the way, resolved as far as the folders exist): ZFS would mount over
// the other share's dataset and exportfs would give the other share's path to this share's
// hosts. The rows of `own` do not count: its share row (by name, or by its ZFS dataset), its
// dataset's row and the rows of its clones ("<own>:_:<snapshot>") and of the ZFS dataset its share
// row names. "%1 [%2] is not valid: it is the mount point of share %3", "... of dataset %3",
// "%1 [%2] is not valid: its folder resolves to %3", "%1 [%2] is not valid: its folder cannot be
// resolved: <why>".
void CheckMountPointIsFree(const std::string& mountPoint, const std::string& argument,
                           const std::string& own);

}  // namespace storage
