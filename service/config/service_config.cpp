#include "service/config/service_config.h"

#include <atomic>
#include <exception>

#include "CommonLib/config/options_writer.h"
#include "CommonLib/config/registry_options_reader.h"
#include "CommonLib/crypto/openssl/xor_cipher.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "network/machine_bound_key.h"
#include "service/sqlitelib/sqlite_data_base.h"
#include "service/tpx_section.h"

namespace {

const std::string kDefaultBaseLogPath = "/var/log/KavorBackup";
const std::string kDefaultDatabasePath = "/var/lib/kavor/tpx/tpx.db.sqlite";

}  // namespace

struct CServiceConfig::options_holder_t {
    explicit options_holder_t(const std::string& path) : reader(path), writer(path) {}
    CRegistryOptionsReader reader;
    COptionsWriter writer;
};

CServiceConfig& CServiceConfig::Instance() {
    static CServiceConfig config;
    return config;
}

CServiceConfig::CServiceConfig()
    : base_log_path_(kDefaultBaseLogPath),
      database_path_(kDefaultDatabasePath),
      secured_value_key_(cryptlib::CXorCipher::BuiltInKey()) {}

CServiceConfig::~CServiceConfig() = default;

void CServiceConfig::Load(const std::string& path) {
    logging::log_section_t& log = service::tpx_section();
    try {
        log.message("Loading configuration options from [%1]", path);
        options_ = std::make_unique<options_holder_t>(path);
        const CRegistryOptionsReader& reader = options_->reader;
        reader.GetBool(L"FipsMode", fips_mode_);
        reader.GetUInt16(L"ServicePort", service_port_);
        reader.GetString(L"ServiceUserName", service_user_name_);
        reader.GetString(L"BaseLogPath", base_log_path_);
        reader.GetInt32(L"MaxLogCount", max_log_count_);
        reader.GetUInt64(L"MaxLogSize", max_log_size_);
        reader.GetString(L"DatabasePath", database_path_);
        reader.GetString(L"DefaultZfsPool", default_zfs_pool_);
        reader.GetInt32(L"MaxRestartCount", max_restart_count_);
        reader.GetInt32(L"RestartTimeoutSec", restart_timeout_sec_);
        reader.GetInt32(L"RestartCountResetTimeoutSec", restart_count_reset_timeout_sec_);
        reader.GetString(L"CryptoProviderDir", crypto_provider_dir_);
        reader.GetString(L"CryptoProviderConfig", crypto_provider_config_);
        reader.GetInt32(L"DefaultSnapshotsRetentionCount", default_snapshots_retention_count_);
        reader.GetString(L"SecuredValueKey", secured_value_key_);
        // The scrambling key of secured argument values is process-wide; it follows the setting.
        cryptlib::CXorCipher::SetDefaultKey(secured_value_key_);
        // The salt of the machine-bound key is process-wide too; empty keeps the built-in one.
        reader.GetString(L"MachineKeySalt", machine_key_salt_);
        SetMachineKeySalt(machine_key_salt_);
        reader.GetInt32(L"SessionStartTimeoutSec", session_start_timeout_sec_);
        reader.GetInt32(L"MaxPendingSessionCount", max_pending_session_count_);
        reader.GetInt32(L"MaxPendingSessionCountPerAddress", max_pending_session_count_per_address_);
        reader.GetInt32(L"DatabaseBusyTimeoutMs", database_busy_timeout_ms_);
        reader.GetInt32(L"MaxCommandFrameMemoryMiB", max_command_frame_memory_mib_);
    } catch (const std::exception& e) {
        log.error_with_exception("Failed to load configuration options.", e);
    }
    // Every database call of the process waits this long for another connection's lock.
    sqlitelib::SetBusyTimeoutMs(database_busy_timeout_ms_);
}

void CServiceConfig::CheckLoaded() const {
    if (!options_) {
        throw exc::runtime_exc_t("The service configuration is not loaded");
    }
}

void CServiceConfig::Dump() const {
    logging::log_section_t& log = service::tpx_section();
    const char* const line = " Option [%1] : [%2]";
    log.message("Logging configuration options.");
    log.message(line, "FipsModeEnabled", fips_mode_ ? "true" : "false");
    log.message(line, "ServicePort", static_cast<uint32_t>(service_port_));
    log.message(line, "ServiceUserName", service_user_name_);
    log.message(line, "BaseLogPath", base_log_path_);
    log.message(line, "MaxLogSize", max_log_size_);
    log.message(line, "MaxLogCount", max_log_count_);
    log.message(line, "DatabasePath", database_path_);
    log.message(line, "DefaultZfsPool", default_zfs_pool_);
    log.message(line, "MaxRestartCount", max_restart_count_);
    log.message(line, "RestartTimeoutSec", restart_timeout_sec_);
    log.message(line, "RestartCountResetTimeoutSec", restart_count_reset_timeout_sec_);
    log.message(line, "CryptoProviderDir", crypto_provider_dir_);
    log.message(line, "CryptoProviderConfig", crypto_provider_config_);
    log.message(line, "DefaultSnapshotsRetentionCount", default_snapshots_retention_count_);
    // The scrambling key is a secret shared by every peer: its value never reaches the log.
    log.message(line, "SecuredValueKey", "***");
    log.message(line, "SessionStartTimeoutSec", session_start_timeout_sec_);
    log.message(line, "MaxPendingSessionCount", max_pending_session_count_);
    log.message(line, "MaxPendingSessionCountPerAddress", max_pending_session_count_per_address_);
    log.message(line, "DatabaseBusyTimeoutMs", database_busy_timeout_ms_);
    log.message(line, "MaxCommandFrameMemoryMiB", max_command_frame_memory_mib_);
}

template <typename Queue>
void CServiceConfig::Save(Queue queue) {
    COptionsWriter& writer = options_->writer;
    queue(writer);
    writer.Save();
}

void CServiceConfig::SetFipsModeEnabled(bool value) {
    CheckLoaded();
    fips_mode_ = value;
    Save([&](COptionsWriter& writer) { writer.SetBool(L"FipsMode", value); });
}

void CServiceConfig::SetMaxLogCount(int32_t value) {
    CheckLoaded();
    max_log_count_ = value;
    Save([&](COptionsWriter& writer) { writer.SetInt32(L"MaxLogCount", value); });
}

void CServiceConfig::SetMaxLogSize(uint64_t value) {
    CheckLoaded();
    max_log_size_ = value;
    Save([&](COptionsWriter& writer) { writer.SetUInt64(L"MaxLogSize", value); });
}

void CServiceConfig::SetServicePort(uint16_t value) {
    CheckLoaded();
    service_port_ = value;
    Save([&](COptionsWriter& writer) { writer.SetInt32(L"ServicePort", value); });
}

void CServiceConfig::SetServiceUserName(const std::string& value) {
    CheckLoaded();
    service_user_name_ = value;
    Save([&](COptionsWriter& writer) { writer.SetString(L"ServiceUserName", value); });
}

void CServiceConfig::SetBaseLogPath(const std::string& value) {
    CheckLoaded();
    base_log_path_ = value;
    Save([&](COptionsWriter& writer) { writer.SetString(L"BaseLogPath", value); });
}

void CServiceConfig::SetDatabasePath(const std::string& value) {
    CheckLoaded();
    database_path_ = value;
    Save([&](COptionsWriter& writer) { writer.SetString(L"DatabasePath", value); });
}

void CServiceConfig::SetDefaultZfsPool(const std::string& value) {
    CheckLoaded();
    default_zfs_pool_ = value;
    Save([&](COptionsWriter& writer) { writer.SetString(L"DefaultZfsPool", value); });
}

void CServiceConfig::SetDefaultSnapshotsRetentionCount(int32_t value) {
    CheckLoaded();
    default_snapshots_retention_count_ = value;
    Save([&](COptionsWriter& writer) { writer.SetInt32(L"DefaultSnapshotsRetentionCount", value); });
}

void CServiceConfig::SetMaxRestartCount(int32_t value) {
    CheckLoaded();
    max_restart_count_ = value;
    Save([&](COptionsWriter& writer) { writer.SetInt32(L"MaxRestartCount", value); });
}

void CServiceConfig::SetRestartTimeoutSec(int32_t value) {
    CheckLoaded();
    restart_timeout_sec_ = value;
    Save([&](COptionsWriter& writer) { writer.SetInt32(L"RestartTimeoutSec", value); });
}

void CServiceConfig::SetRestartCountResetTimeoutSec(int32_t value) {
    CheckLoaded();
    restart_count_reset_timeout_sec_ = value;
    Save([&](COptionsWriter& writer) { writer.SetInt32(L"RestartCountResetTimeoutSec", value); });
}

void CServiceConfig::SetCryptoProviderDir(const std::string& value) {
    CheckLoaded();
    crypto_provider_dir_ = value;
    Save([&](COptionsWriter& writer) { writer.SetString(L"CryptoProviderDir", value); });
}

void CServiceConfig::SetCryptoProviderConfig(const std::string& value) {
    CheckLoaded();
    crypto_provider_config_ = value;
    Save([&](COptionsWriter& writer) { writer.SetString(L"CryptoProviderConfig", value); });
}

void CServiceConfig::ResetRestartCount() {
    restart_count_.store(0);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
