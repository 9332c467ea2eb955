// lin::CLockFile: a file held under an exclusive flock lock while it carries a short content;
// the pid files stand on it (their content is the process id):
//
//   lin::CLockFile lock("/var/run/kavortpx.pid");
//   lock.Lock("1234");          // exc::file_locked_exc_t when another open file holds it
//   ...
//   lock.Release();             // or the destructor: the file stays, empty
//
// The lock is advisory and belongs to the open file, so two objects on one path exclude each
// other within one process as across processes; it ends with the process. Failures of flock
// other than a lock held elsewhere are also written to the system log as warnings, through the
// writer given at construction (the real syslog by default). One thread uses an object.
#pragma once

#include <string>

#include <sys/types.h>

#include "CommonLib/threads/posix_file.h"

namespace lin {

// Writes one warning line to the system log.
using system_log_writer_t = void (*)(const std::string& text);
// syslog at LOG_WARNING.
void write_system_log_warning(const std::string& text);

class CLockFile {
public:
    // Keeps the path; opens nothing. A file that Lock or TestLocked creates gets `create_mode`
    // (before the umask).
    explicit CLockFile(const std::string& path, system_log_writer_t system_log = &write_system_log_warning,
                       mode_t create_mode = 0666);
    // Release.
    ~CLockFile();
    CLockFile(const CLockFile&) = delete;
    CLockFile& operator=(const CLockFile&) = delete;

    // Opens the path read-write, creating it when absent (the create mode, not cut), takes
    // an exclusive non-blocking flock, cuts the file to 0 and writes `content` at the start; the
    // file stays open (and locked) in the object, replacing one held before. A lock held by
    // another open file raises exc::file_locked_exc_t for the path; any other refusal writes the
    // system-log warning "Unable to create locked file %1, errno: %2" and raises
    // posix::errno_exc_t "Failed to lock file.". Open failures pass unchanged.
    void Lock(const std::string& content);
    // Whether another open file holds the lock (this object's own lock counts): opens (creating
    // an empty file when absent) and tries a shared non-blocking flock, dropped again at once.
    // Other refusals: the warning and posix::errno_exc_t "Failed to lock file." as for Lock.
    bool TestLocked();
    // The file's content, read in one call. A missing file raises exc::runtime_exc_t "Service is
    // not running."; other failures pass unchanged.
    std::string ReadContent();
    // fchmod of the held file, so the mode lands on the file that was locked even when the path
    // has since been replaced. No file held: exc::runtime_exc_t "File [%1] is not locked.";
    // failure: posix::errno_exc_t "POSIX: Failed to change mode of file [%1].".
    void SetMode(mode_t mode);
    // When a file is held: cuts it to 0, unlocks (a failure writes the system-log warning
    // "Unable to release lock file %1, errno: %2") and closes it. Never throws; the file stays.
    void Release() noexcept;

private:
    // flock(`operation` | LOCK_NB) on `file`: false when another open file holds the lock.
    bool try_lock(posix::posix_file_t& file, int operation);

    std::string path_;
    posix::posix_file_ptr_t file_;  // empty while no lock is held
    system_log_writer_t system_log_;
    mode_t create_mode_;
};

}  // namespace lin
