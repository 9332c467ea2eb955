// A helper program for the process tests, so that pid files and daemons are exercised by a
// real second process:
//
//   process_probe write-pid <pid file>
//       WritePid; prints "written" and holds the file until its standard input ends, or prints
//       "locked: " and the exception text and exits with 3.
//   process_probe daemonize <pid file> <report file> <log options>
//   process_probe daemonize-logging <pid file> <report file> <log options>
//       Daemonize; the daemon writes what it is (descriptors, parent, session, working
//       directory, pid file) into the report file and exits. The second form sets up the log
//       first and writes "before daemonizing" into it, so the daemon inherits a log file.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "CommonLib/errors/file_locked_exc.h"
#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/log_setup.h"
#include "CommonLib/threads/daemon.h"
#include "CommonLib/threads/pid_file.h"

namespace {

int write_pid(const std::string& path) {
    const boost::shared_ptr<lin::CPidFile> pid_file = lin::CPidFile::Create(path);
    try {
        pid_file->WritePid();
    } catch (const exc::file_locked_exc_t& e) {
        std::cout << "locked: " << e.what() << std::endl;
        return 3;
    }
    std::cout << "written" << std::endl;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}

// Reads what a daemon is: parent, session, descriptors, working directory, pid file.
std::string describe_daemon(const std::string& pid_file, pid_t harness) {
    std::ostringstream report;
    // Descriptors first, before this function opens any.
    std::vector<std::string> fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || name == std::to_string(own)) {
                continue;
            }
            char target[4096] = {};
            const ssize_t n = readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target - 1);
            fds.push_back(name + ">" + (n > 0 ? std::string(target, static_cast<size_t>(n)) : "?"));
        }
        closedir(dir);
    }
    std::sort(fds.begin(), fds.end());
    for (const auto& fd : fds) {
        report << "fd " << fd << "\n";
    }
    // The session leader may still be on its way out: wait for it to end, so that the parent
    // read below is the process that adopted us.
    const pid_t leader = getppid();
    const int parent = leader == harness ? -1 : static_cast<int>(syscall(SYS_pidfd_open, leader, 0));
    if (parent >= 0) {
        pollfd request{parent, POLLIN, 0};
        poll(&request, 1, -1);
        close(parent);
    }
    report << "ppid " << getppid() << "\n";
    report << "session leader " << (getsid(0) == getpid() ? "yes" : "no") << "\n";
    report << "pid " << getpid() << "\n";
    char cwd[4096] = {};
    report << "cwd " << (getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?") << "\n";
    std::ifstream in(pid_file);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct stat info {};
    stat(pid_file.c_str(), &info);
    report << "pidfile " << (content == std::to_string(getpid()) + "\n" ? "holds pid" : "wrong: " + content)
           << " mode " << std::oct << (info.st_mode & 07777) << std::dec << "\n";
    return report.str();
}

int daemonize(const std::string& pid_file, const std::string& report_path, const std::string& log_spec,
              bool log_first) {
    if (log_first) {
        logging::init_log(log_spec, false);
        logging::general_section().message("before daemonizing");
        // In the file before the forks: the exiting parents write nothing among the daemon's lines.
        logging::log_t::instance()->write_out();
    }
    // A descriptor without close-on-exec, as a careless library would leave: must not survive.
    if (open("/dev/null", O_RDONLY) < 0) {
        return 5;
    }
    lin::SDaemonStartParams params;
    params.umask = 0;
    params.working_directory = "/";
    params.log_spec = log_spec;
    params.hide_sensitive_data = true;
    params.pid_file = pid_file;
    params.application_name = "Kavor Probe Daemon";
    const pid_t harness = getppid();
    boost::shared_ptr<lin::CPidFile> held;
    lin::Daemonize(held, params);
    // Only the daemon gets here.
    const std::string report = describe_daemon(pid_file, harness);
    const int out = open(report_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        return 6;
    }
    const ssize_t written = write(out, report.data(), report.size());
    close(out);
    return written == static_cast<ssize_t>(report.size()) ? 0 : 7;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "write-pid" && argc == 3) {
            return write_pid(argv[2]);
        }
        if ((command == "daemonize" || command == "daemonize-logging") && argc == 5) {
            return daemonize(argv[2], argv[3], argv[4], command == "daemonize-logging");
        }
    } catch (const std::exception& e) {
        std::cout << "failed: " << e.what() << std::endl;
        return 2;
    }
    std::cerr
        << "usage: process_probe write-pid <pid file> | daemonize[-logging] <pid file> <report> <log spec>"
        << std::endl;
    return 64;
}
