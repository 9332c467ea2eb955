// Daemonising: a foreground process becomes a daemon (the grandchild of the caller, in a
// session of its own without a terminal, its standard streams on "/dev/null"), sets up its log
// again and marks itself with a locked pid file:
//
//   lin::SDaemonStartParams params;
//   params.log_spec = "-lflush,cleanup,nofollow," + util::pack_log_name(log_path);
//   params.pid_file = "/var/run/kavortpxsupervisor.pid";
//   params.application_name = "KavorTpx Supervisor";
//   boost::shared_ptr<lin::CPidFile> pid_file;
//   lin::Daemonize(pid_file, params);    // only the daemon returns; keep pid_file while running
//
// The steps are offered one by one as well. Forking is meant for the start of a program,
// before it runs other threads: only the calling thread goes on in each child.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CommonLib/threads/pid_file.h"

namespace lin {

struct SDaemonStartParams {
    uint32_t umask = 0;
    std::string working_directory = "/";
    // Handed to logging::init_log once the descriptors are reset.
    std::string log_spec;
    bool hide_sensitive_data = true;
    std::string pid_file;
    // The first line of the system information block.
    std::string application_name;
};

// In order: DaemonFork, DaemonSetSid, DaemonSetSignals, DaemonFork, DaemonSetUmask,
// DaemonChangeDirectory, DaemonRedirectStdio, DaemonRestartLog, then the pid file written and
// locked into `pid_file`. Failures are exc::runtime_exc_t with the steps' texts; after the
// descriptors are reset they reach only the log.
void Daemonize(boost::shared_ptr<CPidFile>& pid_file, const SDaemonStartParams& params);

// fork; the parent exits with 0 (exit handlers run), the child returns. A failed fork raises
// exc::runtime_exc_t "Failed to fork child process for daemon, errno: %1".
void DaemonFork();
// setsid; failure: exc::runtime_exc_t "Failed to set session id for daemon, errno: %1".
void DaemonSetSid();
// SIGCHLD to its default action, SIGHUP ignored.
void DaemonSetSignals();
// umask(mask); the previous mask is not kept.
void DaemonSetUmask(uint32_t mask);
// chdir; its result is ignored.
void DaemonChangeDirectory(const std::string& directory);
// Closes every descriptor (the log file too) and opens "/dev/null" as 0, 1 and 2. Texts:
// "Failed to open /dev/null, errno: %1"; "Error state for daemon file descriptors. Descriptor
// %1 is not equal expected 0"; "Failed to duplicate file descriptors, errno: %1".
void DaemonRedirectStdio();
// logging::init_log(log_spec, hide_sensitive_data), a line of 84 "=" and the system information
// block with `application_name` as its first line.
void DaemonRestartLog(const std::string& log_spec, bool hide_sensitive_data,
                      const std::string& application_name);

}  // namespace lin
