// plug_common::CIPCMutexLock: a named lock that processes on one host (and threads of one
// process) take before they read or write a shared file. It is an exclusive POSIX record lock on
// the whole of a lock file, taken through boost::interprocess::file_lock, plus a gate inside the
// process, since record locks belong to the process and do not keep its threads apart:
//
//   auto lock = boost::make_shared<plug_common::CIPCMutexLock>(
//       plug_common::GetPluginLockDirectory(), plug_common::GetLockFileName("kavor_config"), true);
//   lock->Lock();        // waits 600 to 899 s at most, then throws
//   ... read or write the guarded file ...
//   lock.reset();        // releases the lock; the lock file stays
//
// Record locks end when their process does, also when it is killed. Closing any descriptor of a
// locked file drops the process's lock on it, so every lock object of one process on one lock
// file shares one open file (and one gate), opened once and closed only when the last such
// object goes. Lock objects of one process find each other by the file's device and inode.
//
// A shared lock directory (`grantAccess`) is one every local user may create lock files in: it is
// made with mode 01777 (sticky, so nobody removes or replaces another user's files) and is
// accepted only when it is a real directory owned by root or by this process's user; a symbolic
// link at its place is refused. Lock files are opened without following a link and, in a
// shared directory, get the mode 0666 through their descriptor. The umask is never changed.
//
// One lock object is used by one thread at a time; different objects may be used from any
// threads.
#pragma once

#include <string>

#include <boost/interprocess/sync/file_lock.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/posix_file.h"
#include "plugin/locks/random_timed_scoped_lock.h"

namespace plug_common {

namespace detail {
class lock_slot_t;
}  // namespace detail

// Prepares the lock file `path`, which lies directly in `location` (as CIPCMutexLock builds it,
// util::fs_combine_path(location, name)), and returns it open for reading and writing:
// 1. `location` is created when missing, with its parents; with `grantAccess` the directory
//    itself is made 01777 (or, when it exists and belongs to this process's user, set to it) and
//    must be a directory, not a link, owned by root or this process's user.
// 2. The file is created when missing (0666 less the umask) and opened without following a
//    link; it must be a regular file. Another user's file is used as it is; with `grantAccess`
//    and when it belongs to this process's user it gets the mode 0666 through its descriptor.
// Failures throw: exc::runtime_exc_t "The lock directory [%1] is a symbolic link.", "The lock
// directory [%1] is not a directory.", "The lock directory [%1] belongs to the user %2, neither
// root nor this process's user.", "The lock file [%1] is not a regular file.", and
// posix::errno_exc_t for failed system calls (a link at the file's place: ELOOP).
posix::posix_file_ptr_t CreateLockFile(const std::string& location, const std::string& path,
                                       bool grantAccess);

class CIPCMutexLock {
public:
    // Opens (CreateLockFile) the lock file util::fs_combine_path(location, name) but does not
    // lock it; an object of this process already open on the same file is joined instead. A
    // name that is empty, ".", ".." or holds "/" is refused (exc::runtime_exc_t "Invalid lock
    // name [%1]."). Any failure is rethrown with the trace line "Unable to create mutex [%1] in
    // location [%2]" (the name, the location).
    CIPCMutexLock(const std::string& location, const std::string& name, bool grantAccess);
    // Releases the lock when it is held; the last object on the file closes it. Never throws.
    ~CIPCMutexLock();
    CIPCMutexLock(const CIPCMutexLock&) = delete;
    CIPCMutexLock& operator=(const CIPCMutexLock&) = delete;

    // Takes the lock: first against the other objects of this process on the same file, then
    // against other processes, both before one deadline drawn from `wait` (600 to 899 s by
    // default). An object that holds the lock already returns at once. When the deadline passes,
    // nothing is held and exc::CTimeIsOutExc "Timed out waiting for the lock." is thrown; an
    // attempt failing otherwise throws boost::interprocess::interprocess_exception. Every
    // failure gets the trace line "Unable to lock mutex [%1]" (the lock file's path).
    void Lock(const lock_wait_t& wait = lock_wait_t());
    // Whether this object holds the lock.
    bool IsLocked() const;
    // The lock file's path.
    const std::string& GetPath() const { return path_; }

private:
    // Releases the file lock, then the gate.
    void Release() noexcept;

    std::string path_;
    boost::shared_ptr<detail::lock_slot_t> slot_;
    // Set while the lock is held.
    boost::shared_ptr<CRandomTimedScopedLock<boost::interprocess::file_lock>> scoped_lock_;
};

}  // namespace plug_common
