// Pid files: a running process marks itself with a file holding its id and an exclusive flock,
// and a second run of the program finds it there and signals it:
//
//   boost::shared_ptr<lin::CPidFile> pid_file = lin::CPidFile::Create("/var/run/kavortpx.pid");
//   pid_file->WritePid();                           // "4242\n", 0644, locked while we run
//   ...
//   lin::StopServiceProcess("/var/run/kavortpx.pid");   // in the stop command: SIGTERM to 4242
//
// Content: the process id in decimal and "\n". The file is created when missing (never cut
// before the lock is won, so a failed attempt leaves the owner's content alone), no wider than
// 0644 whatever the umask, and set to 0644 through the held descriptor. Releasing (the
// destruction of the CPidFile) cuts it to 0 bytes and unlocks it; the file stays. A process
// that dies leaves its id in an unlocked file, and that id may since belong to another
// process: the stop functions therefore signal only while a holder locks the file.
//
// A CPidFile is used by one thread; the free functions keep no state.
#pragma once

#include <string>

#include <sys/types.h>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "CommonLib/files/lock_file.h"

namespace lin {

class CPidFile : private boost::noncopyable {
public:
    // A new pid file object held by a shared pointer; nothing is opened.
    static boost::shared_ptr<CPidFile> Create(const std::string& path);
    explicit CPidFile(const std::string& path);
    // Releases the lock when this object holds it: the file is left empty and unlocked.
    ~CPidFile();

    // Locks the file with getpid() and "\n" as its content, then sets its mode to 0644. Another
    // holder: exc::file_locked_exc_t for the path; other flock failures: posix::errno_exc_t
    // "Failed to lock file." (after the system-log warning).
    void WritePid();

private:
    CLockFile lock_file_;
};

// out = Create(path), then WritePid.
void CreatePidFile(boost::shared_ptr<CPidFile>& out, const std::string& path);

// The id in the file, read as a stream extraction does (leading white space, sign, digits).
// Missing file ("Service is not running."), empty or other text, 0 or negative: every failure
// carries the message line "Unable to obtain service process ID.".
pid_t GetServicePid(const std::string& pid_file);

// SIGTERM to the process of GetServicePid, while another holder locks the file. Unlocked: the
// owner has ended and the id may be another process's, so nothing is sent and the failure is
// the one of an ended process: posix::errno_exc_t ESRCH "Unable to send SIGTERM signal to proxy
// service."; a failing kill raises the same text with its errno.
void StopServiceProcess(const std::string& pid_file);
// The same with SIGINT and "Unable to send SIGINT signal to proxy service.".
void InterruptServiceProcess(const std::string& pid_file);
// StopServiceProcess when another holder locks the file; otherwise nothing.
void StopServiceProcessIfLocked(const std::string& pid_file);

}  // namespace lin
