// The storage manager's refusals of request values that would make something other than was
// asked, each run before the operation changes anything: names that ZFS would cut short, client
// hosts that exportfs would read as part of the path, and mount points that belong to another
// share or resolve to another folder. Beside CheckMountPoint (storage_manager.h), which looks at
// a mount point's text alone.
//
//   storage::CheckName(dataset, "dataset");
//   storage::CheckClientHosts(clientHosts, "clientHosts");
//   storage::CheckDatasetIsFree(zfsDataset, "dataset", shareDataset);
//   const storage::mount_point_claim_t claim =
//       storage::CheckMountPointIsFree(mountPoint, "mountPoint", dataset);   // held to the rows
//
// Every refusal is exc::runtime_exc_t naming the argument (`argument`) and the value. Thread-safe:
// no state but the claims of share_lock.h; the database is read on connections of their own.
#pragma once

#include <string>
#include <vector>

#include "service/storage/share_lock.h"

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

// Refuses a ZFS dataset for the share `share` that another share's row holds: its ZFS dataset,
// its own dataset of before a restore, or one of its clones ("<other>:_:<snapshot>"). Exported as
// this share, it would take the other one's export away, and its removal would destroy what the
// other one's row still names. "%1 [%2] is not valid: it is the dataset of share %3", "... it is a
// dataset of share %3 (its dataset before a restore or a clone of it)".
void CheckDatasetIsFree(const std::string& dataset, const std::string& argument, const std::string& share);

// Claims the mount point (already in the form CheckMountPoint accepts) for the caller, then refuses
// it when it is the mount point of another share or of a dataset the rows name, lies inside one or
// holds one, or when its folder resolves to another path than its text (a symbolic link on the
// way, resolved as far as the folders exist): ZFS would mount over the other share's dataset and
// exportfs would give the other share's path to this share's hosts; a folder inside another's
// would keep that one's dataset busy, so that it could never be unmounted or removed. A dataset
// mounted at "/" does not count (every folder lies inside it; nothing here unmounts it). The rows
// of `own` do not count: its share row (by name, or by its ZFS dataset: CheckDatasetIsFree has
// refused another share's), its dataset's row and the rows of its clones ("<own>:_:<snapshot>")
// and of the ZFS dataset its share row names. The claim, held until the caller's rows are written,
// keeps a call of another share from passing the same check meanwhile. "%1 [%2] is not valid: it
// is the mount point of share %3", "... of dataset %3", "%1 [%2] is not valid: it is inside the
// mount point %3 of share %4", "... it holds the mount point %3 of share %4" (and "of dataset
// %4"), "%1 [%2] is not valid: its folder resolves to %3", "%1 [%2] is not valid: its folder
// cannot be resolved: <why>".
[[nodiscard]] mount_point_claim_t CheckMountPointIsFree(const std::string& mountPoint,
                                                        const std::string& argument, const std::string& own);

}  // namespace storage
