// The administrator's commands of kavortpx: service control through the pid files and the
// init system, the settings in the configuration file, the server fingerprint and the
// installation of client and server certificates.
#include <cerrno>
#include <exception>
#include <iostream>
#include <string>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/files/whole_file.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/pid_file.h"
#include "CommonLib/threads/posix_file.h"
#include "CommonLib/threads/user_info.h"
#include "service/application/init_logging.h"
#include "service/application/service_application.h"
#include "service/certs/cert_storage.h"
#include "service/config/service_config.h"
#include "service/tpx_section.h"

namespace {

logging::log_section_t& log() {
    return service::tpx_section();
}

// Both ways stop_process learns that there is no process end here, so the user sees one text for
// them. The attribute tells the compiler that control does not come back to the calling handler.
[[noreturn]] void throw_not_running() {
    exc::runtime_exc_t error("Service is not running.");
    error.add_message("Unable to obtain service process ID.");
    throw error;
}

// SIGTERM to the process of the pid file. A missing file, one without a positive id (emptied at
// a clean stop) and one that nobody holds locked (its process has ended, and the id may be
// another's by now) all mean the service is not running: nothing is signalled.
void stop_process(const std::string& pid_file) {
    try {
        lin::StopServiceProcess(pid_file);
    } catch (const posix::errno_exc_t& e) {
        // ESRCH is the system's code for no such process, ENOENT for no such file. Another code,
        // such as EPERM when the caller may not signal the process, is a real failure, and the
        // bare throw below passes it on with its type and code.
        if (e.get_error_code() == ESRCH || e.get_error_code() == ENOENT) {
            throw_not_running();
        }
        throw;
    } catch (const exc::exc_base_t&) {
        // An errno error is judged by its code in the handler above, which has to stand first.
        // What arrives here is another library error and is read as not running whatever its
        // cause. A throw from one handler is not caught by its neighbour, so the errors raised
        // above leave the function unchanged.
        throw_not_running();
    }
}

// Tests existence, not kind or readability: a directory passes. The error_code overload keeps
// status from throwing, and links are followed, so a dangling one counts as missing. A path that
// cannot be examined, say under a directory the caller may not search, gives status_error and gets
// the same text.
void check_file_exists(const std::string& path) {
    boost::system::error_code error;
    const boost::filesystem::file_status status = boost::filesystem::status(path, error);
    if (status.type() == boost::filesystem::file_not_found ||
        status.type() == boost::filesystem::status_error) {
        throw exc::runtime_exc_t("Certificate file [%1] does not exist", path);
    }
}

// Makes a new store object on each call. The second argument is the one the service process fills
// from its FIPS setting; the commands pass false whatever that setting says.
boost::shared_ptr<CCertStorage> open_store() {
    return boost::make_shared<CCertStorage>(CServiceApplication::kCertificateDirectory, false);
}

// The construction of CUserInfo is the whole check: no result is tested here, so a name is refused
// when the constructor throws.
void CheckServiceUser(const std::string& name) {
    const posix::CUserInfo user(name);
    log().message("Service user was set to %1", user.GetName());
}

}  // namespace

// The service is signalled before the supervisor, to which it reports its normal stop through a
// pipe. If the first call throws, the supervisor is not signalled.
int CServiceApplication::StopServiceProcesses() {
    stop_process(kServicePidFile);
    stop_process(kSupervisorPidFile);
    return 0;
}

int CServiceApplication::InstallService() {
    InitLogging(kCliLogName);
    const uint16_t port = variables_["install"].as<uint16_t>();
    logging::trace_t trace(log(),
                           format_message("Installing service with port: %1", static_cast<uint32_t>(port)));
    // The port is stored before the installer runs, so the settings already hold it when the
    // service first reads them. If Install throws, the new port stays stored.
    CServiceConfig::Instance().SetServicePort(port);
    MakeInstaller()->Install();
    trace.ok();
    return 0;
}

int CServiceApplication::UninstallService() {
    InitLogging(kCliLogName);
    // Whether there was anything to remove, seen before the removal starts.
    const SServiceCommanderSettings settings = MakeInstallerSettings();
    // A file for either init system is enough: a host with just the systemd unit and one with just
    // the init script both count as installed.
    const bool installed = util::fs_lexists(GetInstalledServicePath(InitSystemKind::kSystemd, settings)) ||
                           util::fs_lexists(GetInstalledServicePath(InitSystemKind::kInitD, settings));
    try {
        log().message("Uninstalling service");
        MakeInstaller()->Uninstall();
        log().message("Service uninstalled");
    } catch (const std::exception& e) {
        // The log gets the failure in both cases. With neither service file found beforehand the
        // command still returns 0 and prints nothing; with one found, the text also goes to
        // standard error and the result is 1.
        const std::string text = std::string("Uninstall service failed: ") + e.what();
        log().error(text);
        if (!installed) {
            return 0;  // a host where the service never was: nothing failed that mattered
        }
        std::cerr << text << std::endl;
        return 1;
    }
    return 0;
}

int CServiceApplication::StartService() {
    InitLogging(kCliLogName);
    log().message("Start command received.");
    MakeInstaller()->Start();
    return 0;
}

// Stops through the installer object, whereas StopServiceProcesses signals the processes of the
// pid files directly.
int CServiceApplication::StopService() {
    InitLogging(kCliLogName);
    log().message("Stop command received.");
    MakeInstaller()->Stop();
    return 0;
}

int CServiceApplication::RestartService() {
    InitLogging(kCliLogName);
    if (variables_.count("purgedb") != 0) {
        const std::string database = CServiceConfig::Instance().GetDatabasePath();
        // The file is looked for first, so a purge with no database in place goes straight on to
        // the restart.
        if (util::fs_path_exists(database)) {
            util::fs_delete_file(database);
        }
    }
    log().message("Restart command received.");
    MakeInstaller()->Restart();
    return 0;
}

int CServiceApplication::SetPort() {
    InitLogging(kCliLogName);
    const uint16_t port = variables_["set-port"].as<uint16_t>();
    log().message("Service port update requested. Port: %1", static_cast<uint32_t>(port));
    // Changes the stored setting and restarts nothing. The service process reads the port once,
    // when it starts its server, so a running one keeps its old port until the next start.
    CServiceConfig::Instance().SetServicePort(port);
    return 0;
}

int CServiceApplication::GetPort() {
    InitLogging(kCliLogName);
    const uint16_t port = CServiceConfig::Instance().GetServicePort();
    log().message("Service port were requested. Responded with %1", static_cast<uint32_t>(port));
    std::cout << port << std::endl;
    return 0;
}

int CServiceApplication::SetUser() {
    InitLogging(kCliLogName);
    const std::string name = variables_["set-user"].as<std::string>();
    log().message("Service user update requested. User: %1", name);
    // Has to come before the setter: a throw here leaves the stored user as it was.
    CheckServiceUser(name);
    CServiceConfig::Instance().SetServiceUserName(name);
    return 0;
}

int CServiceApplication::GetUser() {
    InitLogging(kCliLogName);
    const std::string name = CServiceConfig::Instance().GetServiceUserName();
    log().message("Service user were requested. Responded with %1", name);
    // An empty setting is answered with the user running this command: called by root with nothing
    // stored, it prints root, while the log line above shows the stored, empty value.
    std::cout << (name.empty() ? posix::CUserInfo::GetCurrent().GetName() : name) << std::endl;
    return 0;
}

int CServiceApplication::SetMaxLogSize() {
    InitLogging(kCliLogName);
    log().message("Set maximum size of log files was requested");
    // as<T>() has to name the exact type the option was declared with: boost throws on a mismatch,
    // even between two integer types. The same holds for the signed 32-bit count in
    // SetMaxLogCount.
    CServiceConfig::Instance().SetMaxLogSize(variables_["set-max-log-size"].as<uint64_t>());
    return 0;
}

int CServiceApplication::SetMaxLogCount() {
    InitLogging(kCliLogName);
    log().message("Set maximum number of log files was requested");
    CServiceConfig::Instance().SetMaxLogCount(variables_["set-max-log-count"].as<int32_t>());
    return 0;
}

int CServiceApplication::SetBaseLogPath() {
    InitLogging(kCliLogName);
    log().message("Set basic logs path was requested");
    CServiceConfig::Instance().SetBaseLogPath(variables_["set-base-log-path"].as<std::string>());
    return 0;
}

int CServiceApplication::GetFingerprint() {
    InitLogging(kCliLogName);
    // Fetched before anything is logged or printed, so a failure leaves standard output empty.
    const std::string fingerprint = open_store()->GetServerFingerprint();
    log().message("Get server fingerprint were requested. Responded with %1", fingerprint);
    std::cout << fingerprint << std::endl;
    return 0;
}

int CServiceApplication::InstallTrustedCertificate() {
    InitLogging(kCliLogName);
    logging::trace_t trace(log(), "Installing client certificate");
    const boost::shared_ptr<CCertStorage> store = open_store();
    const std::string path = variables_["install-certificate"].as<std::string>();
    // Comes before the choice below, so that an absent file gives the same clear error for a new
    // certificate and for a replacement.
    check_file_exists(path);
    // The given file keeps its mode: it is only read.
    if (variables_.count("install-certificate-old-thumbprint") == 0) {
        std::string text;
        read_all_file(*posix::posix_file_t::OpenForRead(path), text);
        const auto certificate = crypto::openssl::CX509::CreateFromPem(text);
        // A null certificate becomes an empty fingerprint, so text that yields no certificate and
        // a certificate without a thumbprint end in the same error, before the store is asked
        // anything.
        const std::string fingerprint = certificate ? certificate->GetSha1Thumbprint() : std::string();
        if (fingerprint.empty()) {
            throw exc::runtime_exc_t("InstallClientCertificate: fingerprint is empty");
        }
        // A repeated install of the same certificate changes nothing and still succeeds with 0.
        if (store->HasClientCertificate(fingerprint)) {
            log().message("Certificate with provided fingerprint [%1] already exists in storage.",
                          fingerprint);
        } else {
            // The store is given the path, not the text read above, which served to work out the
            // fingerprint.
            store->InstallClientCertificateFromFile(path);
            log().message("Certificate with provided fingerprint [%1] was installed in storage", fingerprint);
        }
    } else {
        log().message("Old thumbprint was provided. New certificate will replace old.");
        const std::string old_fingerprint =
            variables_["install-certificate-old-thumbprint"].as<std::string>();
        // An option given with an empty value still counts as present, so it leads here and not to
        // a plain install. It names no certificate to replace and is refused before the store is
        // touched.
        if (old_fingerprint.empty()) {
            throw exc::runtime_exc_t("UpdateClientCertificate: old fingerprint is empty");
        }
        store->UpdateClientCertificateFromFile(path, old_fingerprint);
        log().message("Certificate with provided fingerprint [%1] was updated in storage", old_fingerprint);
    }
    trace.ok();
    return 0;
}

int CServiceApplication::SetServerCertificate() {
    InitLogging(kCliLogName);
    logging::trace_t trace(log(), "Installing server certificate");
    const boost::shared_ptr<CCertStorage> store = open_store();
    const std::string certificate_path = variables_["install-server-certificate"].as<std::string>();
    // Checks the certificate's path alone; the key's path goes to the store unchecked. Without the
    // key option that path is empty, as suits a PKCS#12 bundle that carries its own key.
    check_file_exists(certificate_path);
    // Neither file's mode is touched: a PKCS#12 bundle or a key holds the private key.
    const std::string key_path =
        variables_.count("key") != 0 ? variables_["key"].as<std::string>() : std::string();
    // The new pair is read and checked before the installed one is replaced: a mistyped path or
    // a wrong key must not leave the service without a pair.
    store->replace_server_certificate(certificate_path, key_path);
    // Reached when the replacement did not throw; on an exception the trace ends without its ok.
    trace.ok();
    return 0;
}
