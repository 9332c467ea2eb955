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

// One key into its setting, by the setting's type.
void read_key(const CRegistryOptionsReader& reader, const wchar_t* key, bool& out) {
    reader.GetBool(key, out);
}
void read_key(const CRegistryOptionsReader& reader, const wchar_t* key, uint16_t& out) {
    reader.GetUInt16(key, out);
}
void read_key(const CRegistryOptionsReader& reader, const wchar_t* key, int32_t& out) {
    reader.GetInt32(key, out);
}
void read_key(const CRegistryOptionsReader& reader, const wchar_t* key, uint64_t& out) {
    reader.GetUInt64(key, out);
}
void read_key(const CRegistryOptionsReader& reader, const wchar_t* key, std::string& out) {
    reader.GetString(key, out);
}

std::string default_text(bool value) {
    return value ? "true" : "false";
}
std::string default_text(const std::string& value) {
    return value.empty() ? "(empty)" : value;
}
template <typename Number>
std::string default_text(Number value) {
    return std::to_string(value);
}

std::string narrow(const wchar_t* key) {
    std::string out;
    for (; *key != L'\0'; ++key) {
        out += static_cast<char>(*key);  // the keys are ASCII
    }
    return out;
}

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

template <typename Self, typename Visit>
void CServiceConfig::VisitKeys(Self& self, Visit&& visit) {
    visit(L"FipsMode", self.fips_mode_);
    visit(L"ServicePort", self.service_port_);
    visit(L"ServiceUserName", self.service_user_name_);
    visit(L"BaseLogPath", self.base_log_path_);
    visit(L"MaxLogCount", self.max_log_count_);
    visit(L"MaxLogSize", self.max_log_size_);
    visit(L"DatabasePath", self.database_path_);
    visit(L"CreatedDatabasePath", self.created_database_path_);
    visit(L"DefaultZfsPool", self.default_zfs_pool_);
    visit(L"MaxRestartCount", self.max_restart_count_);
    visit(L"RestartTimeoutSec", self.restart_timeout_sec_);
    visit(L"RestartCountResetTimeoutSec", self.restart_count_reset_timeout_sec_);
    visit(L"CryptoProviderDir", self.crypto_provider_dir_);
    visit(L"CryptoProviderConfig", self.crypto_provider_config_);
    visit(L"DefaultSnapshotsRetentionCount", self.default_snapshots_retention_count_);
    visit(L"SecuredValueKey", self.secured_value_key_);
    visit(L"MachineKeySalt", self.machine_key_salt_);
    visit(L"SessionStartTimeoutSec", self.session_start_timeout_sec_);
    visit(L"MaxPendingSessionCount", self.max_pending_session_count_);
    visit(L"MaxPendingSessionCountPerAddress", self.max_pending_session_count_per_address_);
    visit(L"DatabaseBusyTimeoutMs", self.database_busy_timeout_ms_);
    visit(L"MaxCommandFrameMemoryMiB", self.max_command_frame_memory_mib_);
}

std::vector<CServiceConfig::setting_t> CServiceConfig::Settings() {
    const CServiceConfig defaults;
    std::vector<setting_t> settings;
    VisitKeys(defaults, [&](const wchar_t* key, const auto& setting) {
        const std::string name = narrow(key);
        // The built-in scrambling key is a secret: it is named, never shown.
        settings.push_back({name, name == "SecuredValueKey" ? "(built-in)" : default_text(setting)});
    });
    return settings;
}

void CServiceConfig::Load(const std::string& path) {
    logging::log_section_t& log = service::tpx_section();
    try {
        log.message("Loading configuration options from [%1]", path);
        options_ = std::make_unique<options_holder_t>(path);
        const CRegistryOptionsReader& reader = options_->reader;
        VisitKeys(*this, [&](const wchar_t* key, auto& setting) { read_key(reader, key, setting); });
        // The scrambling key of secured argument values is process-wide; it follows the setting.
        cryptlib::CXorCipher::SetDefaultKey(secured_value_key_);
        // The salt of the machine-bound key is process-wide too; empty keeps the built-in one.
        SetMachineKeySalt(machine_key_salt_);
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

void CServiceConfig::SetCreatedDatabasePath(const std::string& value) {
    CheckLoaded();
    created_database_path_ = value;
    Save([&](COptionsWriter& writer) { writer.SetString(L"CreatedDatabasePath", value); });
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
