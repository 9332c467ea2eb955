#include "service/application/command_kind.h"

#include <utility>

CommandKind GetCommand(const boost::program_options::variables_map& options) {
    static const std::pair<const char*, CommandKind> kOrder[] = {
        {"help", CommandKind::kHelp},
        {"version", CommandKind::kVersion},
        {"run-service", CommandKind::kRunService},
        {"start-service", CommandKind::kStartService},
        {"stop-service", CommandKind::kStopService},
        {"install", CommandKind::kInstall},
        {"uninstall", CommandKind::kUninstall},
        {"start", CommandKind::kStart},
        {"stop", CommandKind::kStop},
        {"restart", CommandKind::kRestart},
        {"get-fingerprint", CommandKind::kGetFingerprint},
        {"install-certificate", CommandKind::kInstallCertificate},
        {"install-server-certificate", CommandKind::kInstallServerCertificate},
        {"set-port", CommandKind::kSetPort},
        {"get-port", CommandKind::kGetPort},
        {"set-user", CommandKind::kSetUser},
        {"get-user", CommandKind::kGetUser},
        {"set-max-log-size", CommandKind::kSetMaxLogSize},
        {"set-max-log-count", CommandKind::kSetMaxLogCount},
        {"set-base-log-path", CommandKind::kSetBaseLogPath},
        {"get-share", CommandKind::kGetShare},
        {"get-dataset", CommandKind::kGetDataset},
        {"get-snapshot", CommandKind::kGetSnapshot},
        {"get-session", CommandKind::kGetSession},
        {"get-cert", CommandKind::kGetCert},
        {"get-endpoint", CommandKind::kGetEndpoint},
        {"get-cached-endpoint", CommandKind::kGetCachedEndpoint},
        {"service-process", CommandKind::kServiceProcess},
    };
    for (const auto& entry : kOrder) {
        if (options.count(entry.first) != 0) {
            return entry.second;
        }
    }
    return CommandKind::kNone;
}
