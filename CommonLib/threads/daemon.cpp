#include "CommonLib/threads/daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/log_setup.h"
#include "CommonLib/logging/system_info.h"
#include "CommonLib/text/number_text.h"

namespace lin {

namespace {

constexpr long kFallbackOpenMax = 8192;
constexpr size_t kSeparatorWidth = 84;

std::string errno_number() {
    return util::to_string(errno);
}

}  // namespace

void Daemonize(boost::shared_ptr<CPidFile>& pid_file, const SDaemonStartParams& params) {
    DaemonFork();
    DaemonSetSid();
    DaemonSetSignals();
    // The session leader goes; its child can never acquire a controlling terminal.
    DaemonFork();
    DaemonSetUmask(params.umask);
    DaemonChangeDirectory(params.working_directory);
    // The log file goes while its descriptor is still its own; records until the new set-up
    // are kept and go into the new file.
    if (const boost::shared_ptr<logging::log_t> log = logging::log_t::instance()) {
        log->set_receiver(nullptr);
    }
    DaemonRedirectStdio();
    DaemonRestartLog(params.log_spec, params.hide_sensitive_data, params.application_name);
    boost::shared_ptr<CPidFile> written = CPidFile::Create(params.pid_file);
    written->WritePid();
    pid_file = written;
}

void DaemonFork() {
    const pid_t pid = fork();
    if (pid < 0) {
        throw exc::runtime_exc_t("Failed to fork child process for daemon, errno: %1", errno_number());
    }
    if (pid > 0) {
        std::exit(0);
    }
}

void DaemonSetSid() {
    if (setsid() < 0) {
        throw exc::runtime_exc_t("Failed to set session id for daemon, errno: %1", errno_number());
    }
}

void DaemonSetSignals() {
    signal(SIGCHLD, SIG_DFL);
    signal(SIGHUP, SIG_IGN);
}

void DaemonSetUmask(uint32_t mask) {
    umask(static_cast<mode_t>(mask));
}

void DaemonChangeDirectory(const std::string& directory) {
    if (chdir(directory.c_str()) != 0) {
        // Ignored: the daemon goes on in the directory it was started in.
    }
}

void DaemonRedirectStdio() {
    long n = sysconf(_SC_OPEN_MAX);
    if (n == -1) {
        n = kFallbackOpenMax;
    }
    for (long fd = n; fd >= 0; --fd) {
        close(static_cast<int>(fd));
    }
    const int fd = open("/dev/null", O_RDWR);
    if (fd < 0) {
        throw exc::runtime_exc_t("Failed to open /dev/null, errno: %1", errno_number());
    }
    if (fd != 0) {
        throw exc::runtime_exc_t(
            "Error state for daemon file descriptors. Descriptor %1 is not equal expected 0",
            util::to_string(fd));
    }
    if (dup2(0, 1) != 1 || dup2(0, 2) != 2) {
        throw exc::runtime_exc_t("Failed to duplicate file descriptors, errno: %1", errno_number());
    }
}

void DaemonRestartLog(const std::string& log_spec, bool hide_sensitive_data,
                      const std::string& application_name) {
    logging::init_log(log_spec, hide_sensitive_data);
    logging::general_section().message(std::string(kSeparatorWidth, '='));
    logging::log_system_info(application_name);
}

}  // namespace lin
