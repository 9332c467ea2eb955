// The free-space check for VMFS datastores (paths below "/vmfs/volumes/"), whose space the
// ordinary file-system calls cannot report. The host's tool "/usr/sbin/vmkfstools -P" is asked
// through a short Perl program in a child process; only the child's exit status counts:
//
//   std::string volume;
//   if (util::fs_get_vmfs_volume(folder, volume) && !util::fs_check_vmfs_free_space(volume, bytes)) {
//       ... too little space ...
//   }
//
// No state of their own; any thread may call them. The check blocks until its child has ended.
#pragma once

#include <cstdint>
#include <string>

namespace util {

// Whether the path lies on a VMFS datastore: its first 14 characters are "/vmfs/volumes/",
// ignoring case. Then `volume` is the path up to (not including) the first '/' or '\' after
// them, or the whole path without one: "/vmfs/volumes/ds1/vm/disk" gives "/vmfs/volumes/ds1".
// Otherwise false and `volume` is untouched.
bool fs_get_vmfs_volume(const std::string& path, std::string& volume);

// Whether the datastore `volume` has at least `required` bytes available. False also when the
// check could not be completed: no perl on the search path, a missing or failing tool, output
// without the label and capacity lines. The volume reaches the tool as one argument, never
// through a shell. The parent's own failures raise posix::errno_exc_t ("fork() function call
// has failed.", "waitpid() function call has failed.", "Child was terminated by signal.",
// "Child was terminated."), with the message line "Failed to retrieve the amount of free space
// available of the VMFS volume. Volume: [%1]." added to every failure.
bool fs_check_vmfs_free_space(const std::string& volume, uint64_t required);

}  // namespace util
