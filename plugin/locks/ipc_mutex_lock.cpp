#include "plugin/locks/ipc_mutex_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/errors/time_is_out_exc.h"
#include "CommonLib/files/fs_directories.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/files/retried_calls.h"
#include "CommonLib/threads/errno_exc.h"

namespace plug_common {

namespace detail {

// What every lock object of this process on one lock file shares: the file, open once, with the
// file lock over it, and the gate that keeps the process's own lock objects apart.
class lock_slot_t {
public:
    // Takes over `file`; the file lock is opened on the same open file's inode through
    // /proc/self/fd, so it locks exactly the file that was checked, whatever the path names now.
    explicit lock_slot_t(posix::posix_file_ptr_t file)
        : file_lock_(("/proc/self/fd/" + std::to_string(file->get_fd())).c_str()) {
        files_.push_back(std::move(file));
    }
    lock_slot_t(const lock_slot_t&) = delete;
    lock_slot_t& operator=(const lock_slot_t&) = delete;

    boost::interprocess::file_lock& file_lock() { return file_lock_; }

    // Keeps another descriptor of the file open as long as the slot: closing it would drop the
    // process's lock on the file.
    void keep(posix::posix_file_ptr_t file) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_.push_back(std::move(file));
    }

    // Passes the gate before the wall-clock `deadline`; false when it passed first.
    bool enter_until(const boost::posix_time::ptime& deadline) {
        const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
        const auto until = std::chrono::system_clock::time_point(
            std::chrono::microseconds((deadline - epoch).total_microseconds()));
        std::unique_lock<std::mutex> lock(mutex_);
        if (!freed_.wait_until(lock, until, [this] { return !taken_; })) {
            return false;
        }
        taken_ = true;
        return true;
    }

    // Any thread may leave the gate that another entered: a lock object may be released by a
    // thread other than the one that locked it.
    void leave() noexcept {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            taken_ = false;
        }
        freed_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    bool taken_ = false;                          // guarded by mutex_
    std::vector<posix::posix_file_ptr_t> files_;  // guarded by mutex_ (after construction)
    // Declared after files_, so it is closed before them.
    boost::interprocess::file_lock file_lock_;
};

}  // namespace detail

namespace {

// A file's identity within the host.
using file_key_t = std::pair<dev_t, ino_t>;

// The slots of the lock files that this process has open. Never freed: lock objects may still
// be released while static objects are destroyed at exit.
struct slot_registry_t {
    std::mutex mutex;
    std::map<file_key_t, boost::weak_ptr<detail::lock_slot_t>> slots;  // guarded by mutex
};

slot_registry_t& slot_registry() {
    static slot_registry_t* const registry = new slot_registry_t;
    return *registry;
}

// An open descriptor, closed on the way out unless released.
class descriptor_t {
public:
    explicit descriptor_t(int fd) : fd_(fd) {}
    ~descriptor_t() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    descriptor_t(descriptor_t&& other) noexcept : fd_(other.release()) {}
    descriptor_t(const descriptor_t&) = delete;
    descriptor_t& operator=(const descriptor_t&) = delete;
    descriptor_t& operator=(descriptor_t&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) {
                ::close(fd_);
            }
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

struct stat fstat_or_throw(int fd, const std::string& path) {
    struct stat record {};
    if (posix::retry_fstat(fd, &record) != 0) {
        const int error = errno;
        throw posix::errno_exc_t("fstat64(%1) has failed.", path, error);
    }
    return record;
}

// The location without trailing slashes ("/" stays).
std::string directory_text(const std::string& location) {
    std::string directory = location;
    while (directory.size() > 1 && directory.back() == '/') {
        directory.pop_back();
    }
    return directory;
}

// Opens the lock directory (made when missing), with the checks of a shared one when `shared`.
descriptor_t open_lock_directory(const std::string& location, bool shared) {
    const std::string directory = directory_text(location);
    if (!shared) {
        if (!util::fs_exists(directory)) {
            util::fs_create_directory(directory);
        }
        descriptor_t fd(posix::retry_open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0) {
            const int error = errno;
            throw posix::errno_exc_t("Unable to open the lock directory [%1].", directory, error);
        }
        return fd;
    }

    struct stat record {};
    if (posix::retry_lstat(directory.c_str(), &record) != 0) {
        if (errno != ENOENT) {
            const int error = errno;
            throw posix::errno_exc_t("Failed to get file system object info: '%1'", directory, error);
        }
        // The parents as usual; the directory itself private until it is checked and opened.
        util::fs_create_directories(directory);
        if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            throw posix::errno_exc_t("Failed to create directory '%1'", directory, error);
        }
        if (posix::retry_lstat(directory.c_str(), &record) != 0) {
            const int error = errno;
            throw posix::errno_exc_t("Failed to get file system object info: '%1'", directory, error);
        }
    }
    if (S_ISLNK(record.st_mode)) {
        throw exc::runtime_exc_t("The lock directory [%1] is a symbolic link.", directory);
    }
    if (!S_ISDIR(record.st_mode)) {
        throw exc::runtime_exc_t("The lock directory [%1] is not a directory.", directory);
    }
    // What counts is what was opened: a link swapped in after the lstat fails the open (ELOOP).
    descriptor_t fd(posix::retry_open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        throw posix::errno_exc_t("Unable to open the lock directory [%1].", directory, error);
    }
    record = fstat_or_throw(fd.get(), directory);
    if (!S_ISDIR(record.st_mode)) {
        throw exc::runtime_exc_t("The lock directory [%1] is not a directory.", directory);
    }
    const uid_t self = ::geteuid();
    if (record.st_uid != 0 && record.st_uid != self) {
        throw exc::runtime_exc_t(
            "The lock directory [%1] belongs to the user %2, neither root nor this process's user.",
            directory, static_cast<uint64_t>(record.st_uid));
    }
    if (record.st_uid == self && (record.st_mode & 07777) != 01777 && ::fchmod(fd.get(), 01777) != 0) {
        const int error = errno;
        throw posix::errno_exc_t("Unable to grant all access permissions for file or directory %1", directory,
                                 error);
    }
    return fd;
}

}  // namespace

posix::posix_file_ptr_t CreateLockFile(const std::string& location, const std::string& path,
                                       bool grantAccess) {
    const descriptor_t directory = open_lock_directory(location, grantAccess);
    const std::string name = util::fs_get_file_name(path);
    // Relative to the directory just checked, so the file lies in it whatever its path names now.
    // An existing file is opened without O_CREAT: in a sticky shared directory the kernel
    // (fs.protected_regular) refuses O_CREAT on another user's file, which every user must open.
    constexpr int kOpen = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    descriptor_t fd(::openat(directory.get(), name.c_str(), kOpen));
    if (fd.get() < 0 && errno == ENOENT) {
        fd = descriptor_t(::openat(directory.get(), name.c_str(), kOpen | O_CREAT | O_EXCL, 0666));
        if (fd.get() < 0 && errno == EEXIST) {
            fd = descriptor_t(::openat(directory.get(), name.c_str(), kOpen));  // made meanwhile
        }
    }
    if (fd.get() < 0) {
        const int error = errno;
        throw posix::errno_exc_t("POSIX: Failed to create or open file [%1].", path, error);
    }
    const struct stat record = fstat_or_throw(fd.get(), path);
    if (!S_ISREG(record.st_mode)) {
        throw exc::runtime_exc_t("The lock file [%1] is not a regular file.", path);
    }
    if (grantAccess && record.st_uid == ::geteuid() && (record.st_mode & 07777) != 0666 &&
        ::fchmod(fd.get(), 0666) != 0) {
        const int error = errno;
        throw posix::errno_exc_t("Unable to grant all access permissions for file or directory %1", path,
                                 error);
    }
    return posix::posix_file_t::FromDescriptor(fd.release(), path, false, true);
}

CIPCMutexLock::CIPCMutexLock(const std::string& location, const std::string& name, bool grantAccess) {
    try {
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
            throw exc::runtime_exc_t("Invalid lock name [%1].", name);
        }
        path_ = util::fs_combine_path(location, name);

        slot_registry_t& registry = slot_registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        for (auto it = registry.slots.begin(); it != registry.slots.end();) {
            it = it->second.expired() ? registry.slots.erase(it) : std::next(it);
        }
        // A file this process has open already is joined without opening it again.
        struct stat record {};
        if (posix::retry_lstat(path_.c_str(), &record) == 0 && S_ISREG(record.st_mode)) {
            const auto found = registry.slots.find(file_key_t(record.st_dev, record.st_ino));
            if (found != registry.slots.end()) {
                slot_ = found->second.lock();
            }
        }
        if (!slot_) {
            posix::posix_file_ptr_t file = CreateLockFile(location, path_, grantAccess);
            record = fstat_or_throw(file->get_fd(), path_);
            const file_key_t key(record.st_dev, record.st_ino);
            const auto found = registry.slots.find(key);
            if (found != registry.slots.end()) {
                // The same file under a path it took since the look-up above.
                slot_ = found->second.lock();
                slot_->keep(std::move(file));
            } else {
                slot_ = boost::make_shared<detail::lock_slot_t>(std::move(file));
                registry.slots[key] = slot_;
            }
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to create mutex [%1] in location [%2]", name, location, e);
    }
}

CIPCMutexLock::~CIPCMutexLock() {
    Release();
    // The slot goes after the lock was released: the last object closes the file.
    slot_.reset();
}

void CIPCMutexLock::Lock(const lock_wait_t& wait) {
    if (IsLocked()) {
        return;
    }
    try {
        const boost::posix_time::ptime deadline = GetRandomLockDeadline(wait);
        if (!slot_->enter_until(deadline)) {
            throw exc::CTimeIsOutExc("Timed out waiting for the lock.");
        }
        try {
            auto scoped = boost::make_shared<CRandomTimedScopedLock<boost::interprocess::file_lock>>(
                slot_->file_lock(), deadline);
            if (!scoped->owns()) {
                throw exc::CTimeIsOutExc("Timed out waiting for the lock.");
            }
            scoped_lock_ = std::move(scoped);
        } catch (...) {
            slot_->leave();
            throw;
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to lock mutex [%1]", path_, e);
    }
}

bool CIPCMutexLock::IsLocked() const {
    return scoped_lock_ && scoped_lock_->owns();
}

void CIPCMutexLock::Release() noexcept {
    if (scoped_lock_) {
        scoped_lock_.reset();
        slot_->leave();
    }
}

}  // namespace plug_common
