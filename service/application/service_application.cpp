#include "service/application/service_application.h"

#include <cstdint>
#include <exception>
#include <iostream>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/program_options.hpp>

#include "CommonLib/files/fs_path_text.h"
#include "CommonLib/text/build_identity.h"
#include "CommonLib/threads/child_process.h"
#include "service/application/init_logging.h"
#include "service/application/number_option.h"
#include "service/application/supervisor.h"
#include "service/config/service_config.h"
#include "service/tpx_section.h"

namespace po = boost::program_options;

CServiceApplication::CServiceApplication(const std::string& program_path,
                                         service_application_options_t options)
    : program_path_(program_path), options_(std::move(options)), visible_(80, 40), hidden_(80, 40) {
    if (options_.configuration_path.empty()) {
        options_.configuration_path = util::fs_combine_path(GetExecutableDirectory(), kConfigurationFileName);
    }
    if (!options_.supervisor_clock) {
        options_.supervisor_clock = make_monotonic_supervisor_clock();
    }
    CServiceConfig::Instance().Load(options_.configuration_path);
    BuildOptions();
}

CServiceApplication::~CServiceApplication() = default;

void CServiceApplication::BuildOptions() {
    visible_.add_options()                                                                            //
        ("help,h", "Display this message.")                                                           //
        ("version,v", "Display engine version.")                                                      //
        ("run-service", "Run as a service (for systemd)")                                             //
        ("start-service", "Start service (for init.d)")                                               //
        ("stop-service", "Stop service (for init.d)")                                                 //
        ("install,i", po::value<port_option_t>(),                                                     //
         "Install service to autostart in system.\n(--install ServicePort)")                          //
        ("uninstall,u", "Remove service from autostart in system.")                                   //
        ("start", "Start service using appropriate init system.\n(installation required)")            //
        ("stop", "Stop service using appropriate init system.\n(installation required)")              //
        ("restart", "Restart service using appropriate init system.\n(installation required)")        //
        ("set-port", po::value<port_option_t>(), "Set service port.")                                 //
        ("get-port", "Get service port.")                                                             //
        ("set-user", po::value<std::string>(), "Set service user name.")                              //
        ("get-user", "Get service user name.")                                                        //
        ("get-fingerprint", "Get server certificate fingerprint.")                                    //
        ("install-certificate", po::value<std::string>(), "Install new trusted client certificate.")  //
        ("install-certificate-old-thumbprint", po::value<std::string>(),
         "Specify fingerprint for certificate to be replaced with one provided with "
         "--install-certificate.")  //
        ("install-server-certificate", po::value<std::string>(),
         "Install server certificate.\n(for pem format use with --key option)")  //
        ("key", po::value<std::string>(),
         "Install server key.\n(used with install-server-certificate option)")                     //
        ("set-max-log-size", po::value<log_size_option_t>(), "Set maximum size of log files")      //
        ("set-max-log-count", po::value<log_count_option_t>(), "Set maximum number of log files")  //
        ("set-base-log-path", po::value<std::string>(), "Set base path to deployment logs")        //
        ("get-share", "Get share(s)")                                                              //
        ("get-dataset", "Get dataset(s)")                                                          //
        ("dataset", po::value<std::string>(),
         "Dataset name (use with get-share|get-dataset|get-snapshot options)")                    //
        ("get-snapshot", "Get snapshot(s)")                                                       //
        ("snapshot", po::value<std::string>(), "Snapshot name (use with get-snapshot option)")    //
        ("limit", po::value<int32_t>(), "Snapshots rows limit (use with get-snapshot option)")    //
        ("order-desc", po::value<bool>(), "Snapshots rows order (use with get-snapshot option)")  //
        ("get-session", "Get session info")                                                       //
        ("session-id", po::value<std::string>(), "Session USN (use with get-session option)")     //
        ("get-cert", "Get HQS certificates info")                                                 //
        ("get-endpoint", "Get HQS endpoints list")                                                //
        ("get-cached-endpoint", "Get cached HQS endpoints list");
    hidden_.add_options()  //
        ("service-process", po::value<std::string>(),
         "Start tpx service process with communication channel (fd:fd)")  //
        ("purgedb", "Purge service database before restart (use with restart option)");
}

CommandKind CServiceApplication::ParseCommandLine(int argc, const char* const argv[]) {
    po::options_description all(80, 40);
    all.add(visible_).add(hidden_);
    // argv[0] is the program; there may be nothing at all.
    const std::vector<std::string> arguments =
        argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
    // No positional arguments are declared: any word that is not an option is refused.
    const po::positional_options_description none;
    po::store(po::command_line_parser(arguments).options(all).positional(none).run(), variables_);
    po::notify(variables_);
    return GetCommand(variables_);
}

int CServiceApplication::Dispatch(int argc, const char* const argv[]) {
    CommandKind command = CommandKind::kNone;
    try {
        command = ParseCommandLine(argc, argv);
    } catch (const po::error& e) {
        std::cerr << e.what() << std::endl;
        std::cerr << "Try " << program_path_ << " --help for more information" << std::endl;
        return 1;
    }
    switch (command) {
        case CommandKind::kNone:
            std::cerr << "No options provided." << std::endl;
            std::cerr << "Try " << program_path_ << " --help for more information" << std::endl;
            return 1;
        case CommandKind::kHelp:
            return PrintUsage();
        case CommandKind::kVersion:
            return PrintVersion();
        case CommandKind::kRunService:
            return RunService();
        case CommandKind::kStartService:
            return StartServiceDaemon();
        case CommandKind::kServiceProcess:
            return RunServiceProcessCommand();
        case CommandKind::kStopService:
            return StopServiceProcesses();
        case CommandKind::kInstall:
            return InstallService();
        case CommandKind::kUninstall:
            return UninstallService();
        case CommandKind::kStart:
            return StartService();
        case CommandKind::kStop:
            return StopService();
        case CommandKind::kRestart:
            return RestartService();
        case CommandKind::kSetPort:
            return SetPort();
        case CommandKind::kGetPort:
            return GetPort();
        case CommandKind::kSetUser:
            return SetUser();
        case CommandKind::kGetUser:
            return GetUser();
        case CommandKind::kGetFingerprint:
            return GetFingerprint();
        case CommandKind::kInstallCertificate:
            return InstallTrustedCertificate();
        case CommandKind::kInstallServerCertificate:
            return SetServerCertificate();
        case CommandKind::kSetMaxLogSize:
            return SetMaxLogSize();
        case CommandKind::kSetMaxLogCount:
            return SetMaxLogCount();
        case CommandKind::kSetBaseLogPath:
            return SetBaseLogPath();
        case CommandKind::kGetShare:
            return GetShares();
        case CommandKind::kGetDataset:
            return GetDatasets();
        case CommandKind::kGetSnapshot:
            return GetSnapshots();
        case CommandKind::kGetSession:
            return GetSessions();
        case CommandKind::kGetCert:
            return GetCertificates();
        case CommandKind::kGetEndpoint:
            return GetEndpoints();
        case CommandKind::kGetCachedEndpoint:
            return GetCachedEndpoints();
    }
    return 1;
}

int CServiceApplication::PrintUsage() {
    std::cout << kServiceDisplayTitle << " " << util::get_product_version() << std::endl;
    std::cout << std::endl;
    std::cout << "Usage: " << program_path_ << " options" << std::endl;
    std::cout << visible_ << std::endl;
    return 0;
}

int CServiceApplication::PrintVersion() {
    std::cout << util::get_product_version() << std::endl;
    return 0;
}

std::string CServiceApplication::GetServiceExecutable() const {
    return options_.service_executable ? options_.service_executable() : posix::CChildProcess::GetSelfPath();
}

SServiceCommanderSettings CServiceApplication::MakeInstallerSettings() const {
    const std::string scripts = util::fs_combine_path(GetExecutableDirectory(), kScriptsDirectoryName);
    return SServiceCommanderSettings{kServiceName,
                                     util::fs_combine_path(scripts, std::string(kServiceName) + ".service"),
                                     util::fs_combine_path(scripts, kServiceName)};
}

boost::shared_ptr<lin::IServiceCommander> CServiceApplication::MakeInstaller() const {
    return CreateServiceCommander(MakeInstallerSettings(), options_.systemd_directory);
}

int tpx_main(int argc, const char* const argv[]) {
    // A process may be started without even a program name.
    const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : CServiceApplication::kServiceName;
    try {
        CServiceApplication application(program);
        return application.Dispatch(argc, argv);
    } catch (const std::exception& e) {
        service::tpx_section().error_with_exception("Fatal error", e);
        std::cerr << program << ": " << e.what() << std::endl;
    } catch (...) {
        service::tpx_section().error("Unknown error");
        std::cerr << program << ": "
                  << "Unknown error" << std::endl;
    }
    return 1;
}
