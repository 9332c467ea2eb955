// Opening a file or directory to every local user, and the process file-creation mask:
//
//   plug_common::GrantAllAccessPermissions(path);                 // 0777, or throws
//   plug_common::GrantAllAccessPermissions(path, std::nothrow);   // 0777, or an info line
//
// The mode is changed without following a symbolic link at the path's place (a link is
// refused), and the umask is left alone: the mode of an existing object does not depend on it,
// and the mask is shared by every thread of the process. The plug-in lock files and their
// directory do not go through here: they get their modes through their own descriptors when they
// are made (ipc_mutex_lock.h). Any thread.
#pragma once

#include <sys/types.h>

#include <new>
#include <string>

namespace plug_common {

// Sets the process file-creation mask to `mask` and returns the previous one. The mask is
// process-wide: every thread creating files meanwhile gets it.
mode_t SetUmask(mode_t mask);
// Sets the mask back to `previous` (a value SetUmask returned).
void RestoreUmask(mode_t previous);

// Gives the object at `path` the mode 0777. A failure, a symbolic link at the path's place
// included, throws posix::errno_exc_t "Unable to grant all access permissions for file or
// directory %1" (the path) with the error number.
void GrantAllAccessPermissions(const std::string& path);
// The same, but a failure is logged at info level on "plugin_common" as "Unable to safely grant
// all access permissions to file or directory %1. %2" (the path and the first line of the
// exception's text) and the call returns.
void GrantAllAccessPermissions(const std::string& path, const std::nothrow_t&) noexcept;

}  // namespace plug_common
