// CommandKind: the one command a command line of kavortpx asks for, picked from the parsed
// options by a fixed order of precedence (GetCommand), whatever their order on the line:
//
//   boost::program_options::variables_map options;   // parsed from "--get-port --help"
//   GetCommand(options);                             // CommandKind::kHelp
//
// The values are those of the dispatch.
#pragma once

#include <boost/program_options/variables_map.hpp>

enum class CommandKind {
    kNone = 0,
    kHelp = 1,
    kVersion = 2,
    kRunService = 3,
    kStartService = 4,
    kServiceProcess = 5,
    kStopService = 6,
    kInstall = 7,
    kUninstall = 8,
    kStart = 9,
    kStop = 10,
    kRestart = 11,
    kSetPort = 12,
    kGetPort = 13,
    kSetUser = 14,
    kGetUser = 15,
    kGetFingerprint = 16,
    kInstallCertificate = 17,
    kInstallServerCertificate = 18,
    kSetMaxLogSize = 19,
    kSetMaxLogCount = 20,
    kSetBaseLogPath = 21,
    kGetShare = 22,
    kGetDataset = 23,
    kGetSnapshot = 24,
    kGetSession = 25,
    kGetEndpoint = 26,
    kGetCachedEndpoint = 27,
    kGetCert = 28,
};

// The command of the first option present in this order: help, version, run-service,
// start-service, stop-service, install, uninstall, start, stop, restart, get-fingerprint,
// install-certificate, install-server-certificate, set-port, get-port, set-user, get-user,
// set-max-log-size, set-max-log-count, set-base-log-path, get-share, get-dataset,
// get-snapshot, get-session, get-cert, get-endpoint, get-cached-endpoint, service-process;
// kNone when none is. The qualifying options never choose a command.
CommandKind GetCommand(const boost::program_options::variables_map& options);
