// The per-command log set-up of kavortpx and the directory of the running executable:
//
//   InitLogging("KavorTpxCli.log");   // <BaseLogPath>/KavorTpxCli.log, mode 0644, the settings dumped
//   GetExecutableDirectory();         // "/opt/kavor/tpx"
//
// Main thread only.
#pragma once

#include <string>

// Applies MaxLogCount and MaxLogSize to the process's log file settings, opens the process log
// as "-lflush,cleanup,nofollow,<packed BaseLogPath>/<log name>" with sensitive data hidden,
// sets the file's mode to 0644 through a descriptor that never follows a link (a link there
// fails with "chmod(%1) has failed."), then dumps the configuration.
void InitLogging(const std::string& log_name);

// A line of 84 "=" on "tpx", then the system information block headed by `title`: how the
// supervisor and the service process mark the start of a run in their logs.
void LogStartBanner(const std::string& title);

// The parent directory of "/proc/self/exe", computed once per process.
std::string GetExecutableDirectory();

// The log settings InitLogging uses for `log_name` under `base_log_path`.
std::string MakeLogSpecification(const std::string& base_log_path, const std::string& log_name);
// chmod 0644 on the log file without following a link.
void SetLogFileMode(const std::string& path);
