// The administrator's commands of kavortpx: service control through the pid files and the
// init system, the settings in the configuration file, the server fingerprint and the
// installation of client and server certificates.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/X509/x509.h"
#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/files/lock_file.h"
#include "CommonLib/files/whole_file.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/threads/errno_exc.h"
#include "CommonLib/threads/pid_file.h"
#include "CommonLib/threads/posix_file.h"
#include "CommonLib/threads/user_info.h"
#include "service/application/init_logging.h"
#include "service/application/number_option.h"
#include "service/application/service_application.h"
#include "service/certs/cert_storage.h"
#include "service/config/service_config.h"
#include "service/tpx_section.h"

namespace {

logging::log_section_t& log() {
    return service::tpx_section();
}

[[noreturn]] void throw_not_running() {
    exc::runtime_exc_t error("Service is not running.");
    error.add_message("Unable to obtain service process ID.");
    throw error;
}

// How long stop-service waits for the processes it signalled: the supervisor gives its service
// process 10 s after its SIGTERM before its SIGKILL, and ends right after it.
constexpr int kStopWaitSeconds = 30;

// A process that holds its pid file, with a descriptor of the process itself (pidfd), taken
// before it is signalled, so that the wait for its end follows that process, not its id.
class held_pid_file_t {
public:
    // Empty when nobody holds the file: a missing file, one without a positive id (emptied at a
    // clean stop) and one that nobody locks (its process has ended, and the id may be another's
    // by now).
    static std::unique_ptr<held_pid_file_t> find(const std::string& pid_file) {
        pid_t pid = 0;
        try {
            pid = lin::GetServicePid(pid_file);
        } catch (const exc::exc_base_t&) {
            return nullptr;
        }
        std::unique_ptr<held_pid_file_t> held(new held_pid_file_t(pid_file, pid));
        if (!lin::CLockFile(pid_file).TestLocked()) {
            return nullptr;
        }
        return held;
    }
    ~held_pid_file_t() {
        if (pidfd_ >= 0) {
            ::close(pidfd_);
        }
    }
    held_pid_file_t(const held_pid_file_t&) = delete;
    held_pid_file_t& operator=(const held_pid_file_t&) = delete;

    // SIGTERM, while the file is still held. A holder that has just ended is no failure.
    void stop() const {
        try {
            lin::StopServiceProcess(pid_file_);
        } catch (const posix::errno_exc_t& e) {
            if (e.get_error_code() != ESRCH) {
                throw;
            }
        }
    }
    // Whether it has ended by `deadline`: its pid file unlocked (it lets go of it as it ends) or
    // the process gone.
    bool wait_end(std::chrono::steady_clock::time_point deadline) const {
        for (;;) {
            if (!lin::CLockFile(pid_file_).TestLocked()) {
                return true;
            }
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                return false;
            }
            // The end of the process wakes the wait; a holder that lets go of its file and goes
            // on (a supervisor run inside another program) is seen at the next look.
            const int64_t ms = std::min<int64_t>(
                100, std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1);
            if (pidfd_ >= 0) {
                pollfd entry{pidfd_, POLLIN, 0};
                ::poll(&entry, 1, static_cast<int>(ms));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            }
        }
    }
    pid_t pid() const { return pid_; }
    const std::string& pid_file() const { return pid_file_; }

private:
    held_pid_file_t(std::string pid_file, pid_t pid)
        : pid_file_(std::move(pid_file)),
          pid_(pid),
          pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}

    std::string pid_file_;
    pid_t pid_;
    int pidfd_;
};

void check_file_exists(const std::string& path) {
    boost::system::error_code error;
    const boost::filesystem::file_status status = boost::filesystem::status(path, error);
    if (status.type() == boost::filesystem::file_not_found ||
        status.type() == boost::filesystem::status_error) {
        throw exc::runtime_exc_t("Certificate file [%1] does not exist", path);
    }
}

boost::shared_ptr<CCertStorage> open_store() {
    return boost::make_shared<CCertStorage>(CServiceApplication::kCertificateDirectory, false);
}

void CheckServiceUser(const std::string& name) {
    const posix::CUserInfo user(name);
    log().message("Service user was set to %1", user.GetName());
}

}  // namespace

int CServiceApplication::StopServiceProcesses() {
    // The service process first: a supervisor that is asked first stops it too, but then logs
    // the stop as its own. Where only the supervisor runs (its service process ended, and it
    // waits to start it again), the supervisor alone.
    std::vector<std::unique_ptr<held_pid_file_t>> running;
    for (const char* pid_file : {kServicePidFile, kSupervisorPidFile}) {
        if (std::unique_ptr<held_pid_file_t> held = held_pid_file_t::find(pid_file)) {
            running.push_back(std::move(held));
        }
    }
    if (running.empty()) {
        throw_not_running();
    }
    for (const std::unique_ptr<held_pid_file_t>& held : running) {
        held->stop();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStopWaitSeconds);
    for (const std::unique_ptr<held_pid_file_t>& held : running) {
        if (!held->wait_end(deadline)) {
            throw exc::runtime_exc_t("Process %1 of [%2] has not stopped within %3 s of its SIGTERM.",
                                     held->pid(), held->pid_file(), kStopWaitSeconds);
        }
    }
    return 0;
}

int CServiceApplication::InstallService() {
    InitLogging(kCliLogName);
    // Installed from another folder, the service could never start: refused before anything is
    // written.
    if (GetExecutableDirectory() != kProgramFolder) {
        throw exc::runtime_exc_t(
            "The service runs only as %1/kavortpx, which its unit and init script start and beside which it "
            "starts its agents, and this program is in %2: install the programs into %1 (cmake --install)",
            std::string(kProgramFolder), GetExecutableDirectory());
    }
    const uint16_t port = variables_["install"].as<port_option_t>().value;
    logging::trace_t trace(log(),
                           format_message("Installing service with port: %1", static_cast<uint32_t>(port)));
    CServiceConfig::Instance().SetServicePort(port);
    MakeInstaller()->Install();
    trace.ok();
    return 0;
}

int CServiceApplication::UninstallService() {
    InitLogging(kCliLogName);
    // Whether there was anything to remove, seen before the removal starts.
    const SServiceCommanderSettings settings = MakeInstallerSettings();
    const bool installed = util::fs_lexists(GetInstalledServicePath(InitSystemKind::kSystemd, settings)) ||
                           util::fs_lexists(GetInstalledServicePath(InitSystemKind::kInitD, settings));
    try {
        log().message("Uninstalling service");
        MakeInstaller()->Uninstall();
        log().message("Service uninstalled");
    } catch (const std::exception& e) {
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

void PurgeDatabase(CServiceConfig& config) {
    const std::string database = config.GetDatabasePath();
    // A journal left beside the file by a killed service would be rolled back into the new one.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const std::string path = database + suffix;
        if (util::fs_path_exists(path)) {
            util::fs_delete_file(path);
        }
    }
    // The start refuses a missing database where it made one; this one is gone on purpose.
    if (config.GetCreatedDatabasePath() == database) {
        config.SetCreatedDatabasePath("");
    }
    log().message("Database [%1] purged", database);
}

int CServiceApplication::StartService() {
    InitLogging(kCliLogName);
    log().message("Start command received.");
    MakeInstaller()->Start();
    return 0;
}

int CServiceApplication::StopService() {
    InitLogging(kCliLogName);
    log().message("Stop command received.");
    MakeInstaller()->Stop();
    return 0;
}

int CServiceApplication::RestartService() {
    InitLogging(kCliLogName);
    if (variables_.count("purgedb") != 0) {
        PurgeDatabase(CServiceConfig::Instance());
    }
    log().message("Restart command received.");
    MakeInstaller()->Restart();
    return 0;
}

int CServiceApplication::SetPort() {
    InitLogging(kCliLogName);
    const uint16_t port = variables_["set-port"].as<port_option_t>().value;
    log().message("Service port update requested. Port: %1", static_cast<uint32_t>(port));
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
    CheckServiceUser(name);
    CServiceConfig::Instance().SetServiceUserName(name);
    return 0;
}

int CServiceApplication::GetUser() {
    InitLogging(kCliLogName);
    const std::string name = CServiceConfig::Instance().GetServiceUserName();
    log().message("Service user were requested. Responded with %1", name);
    std::cout << (name.empty() ? posix::CUserInfo::GetCurrent().GetName() : name) << std::endl;
    return 0;
}

int CServiceApplication::SetMaxLogSize() {
    InitLogging(kCliLogName);
    log().message("Set maximum size of log files was requested");
    CServiceConfig::Instance().SetMaxLogSize(variables_["set-max-log-size"].as<log_size_option_t>().value);
    return 0;
}

int CServiceApplication::SetMaxLogCount() {
    InitLogging(kCliLogName);
    log().message("Set maximum number of log files was requested");
    CServiceConfig::Instance().SetMaxLogCount(variables_["set-max-log-count"].as<log_count_option_t>().value);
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
    check_file_exists(path);
    // The given file keeps its mode: it is only read.
    if (variables_.count("install-certificate-old-thumbprint") == 0) {
        std::string text;
        read_all_file(*posix::posix_file_t::OpenForRead(path), text);
        const auto certificate = crypto::openssl::CX509::CreateFromPem(text);
        const std::string fingerprint = certificate ? certificate->GetSha1Thumbprint() : std::string();
        if (fingerprint.empty()) {
            throw exc::runtime_exc_t("InstallClientCertificate: fingerprint is empty");
        }
        if (store->HasClientCertificate(fingerprint)) {
            log().message("Certificate with provided fingerprint [%1] already exists in storage.",
                          fingerprint);
        } else {
            store->InstallClientCertificateFromFile(path);
            log().message("Certificate with provided fingerprint [%1] was installed in storage", fingerprint);
        }
    } else {
        log().message("Old thumbprint was provided. New certificate will replace old.");
        const std::string old_fingerprint =
            variables_["install-certificate-old-thumbprint"].as<std::string>();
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
    check_file_exists(certificate_path);
    // Neither file's mode is touched: a PKCS#12 bundle or a key holds the private key.
    const std::string key_path =
        variables_.count("key") != 0 ? variables_["key"].as<std::string>() : std::string();
    // The new pair is read and checked before the installed one is replaced: a mistyped path or
    // a wrong key must not leave the service without a pair.
    store->replace_server_certificate(certificate_path, key_path);
    trace.ok();
    return 0;
}
