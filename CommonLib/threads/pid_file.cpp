#include "CommonLib/threads/pid_file.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <exception>
#include <sstream>

#include <boost/make_shared.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/threads/errno_exc.h"

namespace lin {

namespace {

constexpr mode_t kPidFileMode = 0644;
const char kNoPid[] = "Unable to obtain service process ID.";

void signal_service(const std::string& pid_file, int signal, const char* failure) {
    const pid_t pid = GetServicePid(pid_file);
    CLockFile lock(pid_file);
    if (!lock.TestLocked()) {
        throw posix::errno_exc_t(failure, ESRCH);
    }
    if (kill(pid, signal) != 0) {
        throw posix::errno_exc_t(failure, errno);
    }
}

}  // namespace

boost::shared_ptr<CPidFile> CPidFile::Create(const std::string& path) {
    return boost::make_shared<CPidFile>(path);
}

CPidFile::CPidFile(const std::string& path) : lock_file_(path, &write_system_log_warning, kPidFileMode) {}

CPidFile::~CPidFile() {
    lock_file_.Release();
}

void CPidFile::WritePid() {
    lock_file_.Lock(util::to_string(getpid()) + "\n");
    lock_file_.SetMode(kPidFileMode);
}

void CreatePidFile(boost::shared_ptr<CPidFile>& out, const std::string& path) {
    out = CPidFile::Create(path);
    out->WritePid();
}

pid_t GetServicePid(const std::string& pid_file) {
    std::string content;
    try {
        content = CLockFile(pid_file).ReadContent();
    } catch (const std::exception& e) {
        exc::rethrow_with_message(kNoPid, e);
    }
    std::istringstream in(content);
    long long pid = 0;
    // 0 and negative values must never reach kill, which would signal a whole process group.
    if (!(in >> pid) || pid <= 0 || pid > INT_MAX) {
        throw exc::runtime_exc_t(kNoPid);
    }
    return static_cast<pid_t>(pid);
}

void StopServiceProcess(const std::string& pid_file) {
    signal_service(pid_file, SIGTERM, "Unable to send SIGTERM signal to proxy service.");
}

void InterruptServiceProcess(const std::string& pid_file) {
    signal_service(pid_file, SIGINT, "Unable to send SIGINT signal to proxy service.");
}

void StopServiceProcessIfLocked(const std::string& pid_file) {
    if (CLockFile(pid_file).TestLocked()) {
        StopServiceProcess(pid_file);
    }
}

}  // namespace lin
