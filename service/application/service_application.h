// CServiceApplication: kavortpx from its command line to exactly one of its roles - a command of
// the administrator (install, start, stop, settings, certificates, queries of the state
// database), the supervisor that keeps the service process alive, or the service process:
//
//   int main(int argc, char** argv) { return tpx_main(argc, argv); }
//
//   CServiceApplication app(argv[0]);     // fixed names, the configuration loaded, the options
//   return app.Dispatch(argc, argv);      // parse, pick one command, run its handler
//
// Results go to standard output; parse errors, "No options provided." and the failure line
// ("<program>: <error>") to standard error. Exit codes: 0 when a handler returns, 1 for a parse
// error, a command line without a command, and any exception that leaves a handler (logged on
// "tpx" as "Fatal error" by tpx_main).
//
// One object per process, used by its main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>
#include <boost/shared_ptr.hpp>

#include "service/application/command_kind.h"
#include "service/installer/service_commander.h"

class CServiceConfig;
class supervisor_clock_t;

// Where the application finds what it uses, replaceable in tests; the defaults are the
// system's.
struct service_application_options_t {
    // The configuration file; empty: "KavorTpxConfig" in the executable's directory.
    std::string configuration_path;
    // The executable the supervisor starts as the service process; empty: the running one
    // (posix::CChildProcess::GetSelfPath).
    std::function<std::string()> service_executable;
    // The supervisor's clock and pause; empty: the monotonic clock and the wake-up event's wait.
    boost::shared_ptr<supervisor_clock_t> supervisor_clock;
    // The directory whose presence means systemd (DetectInitSystem).
    std::string systemd_directory = kSystemdRuntimeDirectory;
};

class CServiceApplication {
public:
    static constexpr const char* kServiceName = "kavortpx";
    static constexpr const char* kServiceDisplayTitle = "KavorTpx Service";
    static constexpr const char* kSupervisorDisplayTitle = "KavorTpx Supervisor";
    static constexpr const char* kServiceLogName = "KavorTpxSvc.log";
    static constexpr const char* kCliLogName = "KavorTpxCli.log";
    static constexpr const char* kSupervisorLogName = "KavorTpxSupervisor.log";
    static constexpr const char* kServicePidFile = "/var/run/kavortpx.pid";
    static constexpr const char* kSupervisorPidFile = "/var/run/kavortpxsupervisor.pid";
    static constexpr const char* kCertificateDirectory = "/etc/kavor/certs";
    static constexpr const char* kScriptsDirectoryName = "scripts";
    static constexpr const char* kConfigurationFileName = "KavorTpxConfig";
    // Where the programs must be: the unit and the init script run "/opt/kavor/tpx/kavortpx", and
    // the service starts its agents beside it.
    static constexpr const char* kProgramFolder = "/opt/kavor/tpx";

    // Stores the names, loads the configuration (a missing or broken file leaves the defaults)
    // and declares the options.
    explicit CServiceApplication(const std::string& program_path, service_application_options_t options = {});
    ~CServiceApplication();
    CServiceApplication(const CServiceApplication&) = delete;
    CServiceApplication& operator=(const CServiceApplication&) = delete;

    // Declares the visible and the hidden options.
    void BuildOptions();
    // Parses into the variables map (Boost.Program_options' default style: long names, short
    // letters, unique prefixes) and returns GetCommand's pick. The library's errors pass.
    CommandKind ParseCommandLine(int argc, const char* const argv[]);
    // Parses and runs the command's handler. A parse error: its text, then "Try <program> --help
    // for more information" on standard error, 1. No command: "No options provided." and the
    // same line, 1. What a handler throws passes to the caller.
    int Dispatch(int argc, const char* const argv[]);

    // help: "<service title> <version>", an empty line, "Usage: <program> options", the visible
    // options at line length 80; version: the version. Neither opens a log.
    int PrintUsage();
    int PrintVersion();

    // run-service (systemd) and start-service (init.d, as a daemon): the supervisor.
    int RunService();
    int StartServiceDaemon();
    // service-process: the service process.
    int RunServiceProcessCommand();

    // Service control, settings and certificates.
    int StopServiceProcesses();
    int InstallService();
    int UninstallService();
    int StartService();
    int StopService();
    int RestartService();
    int SetPort();
    int GetPort();
    int SetUser();
    int GetUser();
    int GetFingerprint();
    int InstallTrustedCertificate();
    int SetServerCertificate();
    int SetMaxLogSize();
    int SetMaxLogCount();
    int SetBaseLogPath();

    // Queries of the state database.
    int GetShares();
    int GetDatasets();
    int GetSnapshots();
    int GetSessions();
    int GetCertificates();
    int GetEndpoints();
    int GetCachedEndpoints();

    const std::string& GetProgramPath() const { return program_path_; }
    const boost::program_options::variables_map& GetVariablesMap() const { return variables_; }
    const boost::program_options::options_description& GetVisibleOptions() const { return visible_; }
    // The options the command line takes that help does not print.
    const boost::program_options::options_description& GetHiddenOptions() const { return hidden_; }
    const service_application_options_t& GetOptions() const { return options_; }
    // The supervisor's clock (the options' or the system's).
    supervisor_clock_t& GetSupervisorClock() const { return *options_.supervisor_clock; }
    // The executable to start as the service process.
    std::string GetServiceExecutable() const;

private:
    // The installer settings: the service name, the unit file and the init script in "scripts"
    // beside the executable.
    SServiceCommanderSettings MakeInstallerSettings() const;
    boost::shared_ptr<lin::IServiceCommander> MakeInstaller() const;

    const std::string program_path_;
    service_application_options_t options_;
    boost::program_options::options_description visible_;
    boost::program_options::options_description hidden_;
    boost::program_options::variables_map variables_;
};

// restart's purgedb: deletes the file DatabasePath (with the journal files SQLite keeps beside
// it) and forgets that the service made its database there (CreatedDatabasePath), so that the
// next start makes a new, empty one instead of refusing the missing file.
void PurgeDatabase(CServiceConfig& config);

// The process entry of kavortpx: builds the application from argv[0] and dispatches. An
// exception that leaves is logged on "tpx" ("Fatal error" with a standard exception, else
// "Unknown error") and written as "<argv[0]>: <text>" to standard error; the result is 1.
int tpx_main(int argc, const char* const argv[]);
