#include "service/application/service_process.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/openssl_module.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/binary_stream.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/string_split.h"
#include "CommonLib/threads/pid_file.h"
#include "CommonLib/threads/stdio_io_dev.h"
#include "mtl/utility/frame_budget.h"
#include "service/application/init_logging.h"
#include "service/application/privileges.h"
#include "service/application/service_application.h"
#include "service/application/service_malloc.h"
#include "service/application/stop_watch.h"
#include "service/certs/cert_storage.h"
#include "service/command_server/start_mtl_server.h"
#include "service/config/service_config.h"
#include "service/database/database.h"
#include "service/invoke/service_mtl_invoke_dispatcher.h"
#include "service/scheduler/task_scheduler.h"
#include "service/storage/hqs_key_seal.h"
#include "service/storage/operation_record.h"
#include "service/storage/storage_sync.h"
#include "service/tpx_section.h"

namespace {

logging::log_section_t& log() {
    return service::tpx_section();
}

// The task scheduler from its start to the shutdown: made (with its worker) when this is
// constructed, stopped when it goes, on every way out after the scheduler started, so that no
// task runs once the command server has stopped and none outlives the database and the log.
class running_scheduler_t {
public:
    running_scheduler_t() : scheduler_(CTaskScheduler::Instance()) {}
    ~running_scheduler_t() {
        try {
            scheduler_.Stop();
        } catch (const std::exception& e) {
            log().error_with_exception("Failed to stop the task scheduler", e);
        }
    }
    running_scheduler_t(const running_scheduler_t&) = delete;
    running_scheduler_t& operator=(const running_scheduler_t&) = delete;

    CTaskScheduler& get() const { return scheduler_; }

private:
    CTaskScheduler& scheduler_;
};

// The command server's bounds on connections that have not started a session, from the settings;
// a value of 0 or less keeps the default, so a slip in the file cannot switch them off.
kavorrpc::session_start_limits_t session_start_limits(const CServiceConfig& config) {
    kavorrpc::session_start_limits_t limits;
    if (config.GetSessionStartTimeoutSec() > 0) {
        const int64_t timeout_ms = static_cast<int64_t>(config.GetSessionStartTimeoutSec()) * 1000;
        limits.timeout_ms = static_cast<int32_t>(std::min<int64_t>(timeout_ms, INT32_MAX));
    }
    if (config.GetMaxPendingSessionCount() > 0) {
        limits.max_pending = config.GetMaxPendingSessionCount();
    }
    if (config.GetMaxPendingSessionCountPerAddress() > 0) {
        limits.max_pending_per_source = config.GetMaxPendingSessionCountPerAddress();
    }
    return limits;
}

// The database at the start: made when there is none, refused when it lost what the one the
// service made there held, the central server's key sealed when an older version left it clear.
// The settings keep where the service made (or first opened) its database, so that an empty or
// missing file there is not taken for a first start. True when a new database was made.
bool start_database(CServiceConfig& config) {
    const std::string path = config.GetDatabasePath();
    const bool made = database::Initialize(path, config.GetCreatedDatabasePath() == path);
    // A key an older version stored in the clear is sealed once; the service runs on without that
    // when it fails, the key read as it is stored.
    try {
        storage::seal_stored_hqs_keys();
    } catch (const std::exception& e) {
        log().error_with_exception("Failed to seal the stored client key of the central server", e);
    }
    if (config.GetCreatedDatabasePath() != path) {
        try {
            config.SetCreatedDatabasePath(path);
        } catch (const std::exception& e) {
            log().warning_with_exception(
                "Failed to note in the settings that the database [%1] was made: a start that finds it "
                "empty or missing cannot tell it from a first one",
                path, e);
        }
    }
    return made;
}

// The memory the command frames being read and parsed may take together, from the settings; a
// value of 0 or less keeps the default.
uint64_t command_frame_memory(const CServiceConfig& config) {
    if (config.GetMaxCommandFrameMemoryMiB() <= 0) {
        return mtl::utility::frame_budget_t::kDefaultLimit;
    }
    return static_cast<uint64_t>(config.GetMaxCommandFrameMemoryMiB()) << 20;
}

}  // namespace

int CServiceApplication::RunServiceProcessCommand() {
    // The arena cap (service_malloc.h), with the trim in the main wait, brings the memory of
    // ended connections back near the start. First, before the log starts its thread.
    ConfigureMalloc();
    InitLogging(kServiceLogName);
    LogStartBanner(kServiceDisplayTitle);
    // A second service process fails here; the file is emptied and unlocked on every way out.
    lin::CPidFile pid_file(kServicePidFile);
    pid_file.WritePid();
    return RunServiceProcess(*this);
}

int RunServiceProcess(CServiceApplication& application) {
    // First, before any other thread starts: from here on a stop request is kept, and a write to
    // a gone agent, peer or supervisor fails with EPIPE instead of ending the process.
    const stop_watch_t stop;
    CServiceConfig& config = CServiceConfig::Instance();
    const bool fips = config.GetFipsModeEnabled();
    const auto store = boost::make_shared<CCertStorage>(CServiceApplication::kCertificateDirectory, fips);
    if (fips) {
        log().message("Entering FIPS 140-2 mode of operation");
        crypto::openssl::SetCryptoProvider(config.GetCryptoProviderDir(), config.GetCryptoProviderConfig());
        crypto::openssl::EnableFipsMode();
        // The store could only buffer a PKCS#12 pair before FIPS mode was on.
        if (store->HasServerCertificate()) {
            store->DecodeBufferedServerCertificate();
        } else {
            log().warning("Server certificate not provided.");
        }
    }
    const bool new_database = start_database(config);
    DropPrivileges(config);

    // Before anything else touches a share: what a killed process left half done is completed,
    // so that the scheduler loads and the first call finds the shares whole.
    storage::complete_unfinished_operations();

    log().message("Starting task scheduler");
    const running_scheduler_t scheduler;
    scheduler.get().LoadShares();

    log().message("Synchronize storage with ZFS...");
    storage::SyncWithZfs(new_database);

    const auto dispatcher = boost::make_shared<mtl::CServiceMtlInvokeDispatcher>();
    mtl::utility::frame_budget_t::process()->set_limit(command_frame_memory(config));
    // Held in this scope: it stops after the channel to the supervisor is released and before the
    // dispatcher and the scheduler go, so that no session outlives what it calls.
    const boost::shared_ptr<mtl::CMtlSslServer> server =
        StartMtlServer(config.GetServicePort(), store, dispatcher,
                       mtl::server::CMtlSessionFactory::kHandshakeTimeoutMs, session_start_limits(config));
    log().message("MTL server: is up and running");

    while (!stop.wake().Wait(1000)) {
        ReleaseFreeMemory();
    }
    log().message("KavorTpx process stopping...");
    if (application.GetVariablesMap().count("service-process") != 0) {
        const boost::shared_ptr<io::io_dev_t> channel = OpenSupervisorChannel(application, "service-process");
        SendNotification(channel, true);
    }
    return 0;
}

boost::shared_ptr<io::io_dev_t> OpenSupervisorChannel(const CServiceApplication& application,
                                                      const std::string& option) {
    const std::string value = application.GetVariablesMap()[option].as<std::string>();
    std::vector<std::string> parts;
    util::str_split(value, ":", parts, true);
    if (parts.size() != 2) {
        throw exc::runtime_exc_t("Invalid tokens length.");
    }
    const int read_fd = util::str_to_int(parts[0]);
    const int write_fd = util::str_to_int(parts[1]);
    return boost::make_shared<posix::CStdioIoDev>(read_fd, write_fd);
}

void SendNotification(const boost::shared_ptr<io::io_dev_t>& channel, bool value) {
    const int32_t notification = value ? 1 : 0;
    unsigned char bytes[sizeof notification];
    std::memcpy(bytes, &notification, sizeof bytes);
    io::binary_stream_tt stream(channel);
    const uint64_t written = stream.write(bytes, sizeof bytes);
    if (written != sizeof bytes) {
        throw exc::runtime_exc_t(
            "Failed to write value to the binary stream: written less bytes (%1) than expected (%2).",
            written, static_cast<uint64_t>(sizeof bytes));
    }
    log().message("Notification [%1] was sent", value ? "true" : "false");
}
