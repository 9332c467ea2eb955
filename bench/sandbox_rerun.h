// bench::run_self_in_sandbox: runs this benchmark program again, with the same arguments, inside
// a new sandbox with a zfs-fuse pool under the ZFS test turn, and prints the inner run's output
// here. For the benchmarks that need the service's fixed paths and the real agents.
//
//   if (!test_support::sandbox_environment_t::is_inside()) {
//       const std::string why = bench::run_self_in_sandbox(argc, argv, {KAVOR_ZFS_AGENT});
//       ...  // empty: the runs happened inside; else why they could not
//   }
#pragma once

#include <string>
#include <vector>

namespace bench {

// `tpx_files` are the programs the sandbox installs in the service's folder. Returns an empty
// text when the inner run happened (a failure of it is printed on standard error), else why no
// run could be made here (no ZFS, no sandbox, no path of this program).
std::string run_self_in_sandbox(int argc, char** argv, const std::vector<std::string>& tpx_files);

}  // namespace bench
