#include "service/config/service_config.h"

#include <exception>

#include "CommonLib/config/registry_options_reader.h"
#include "CommonLib/crypto/openssl/xor_cipher.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"

namespace {

const std::string kDefaultBaseLogPath = "/var/log/KavorBackup";
const std::string kDefaultDatabasePath = "/var/lib/kavor/tpx/tpx.db.sqlite";

}  // namespace

struct CServiceConfig::options_holder_t {
    explicit options_holder_t(const std::string& path) : reader(path) {}
    CRegistryOptionsReader reader;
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
    logging::log_section_t& log = logging::general_section();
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
    } catch (const std::exception& e) {
        log.error_with_exception("Failed to load configuration options.", e);
    }
}

void CServiceConfig::CheckLoaded() const {
    if (!options_) {
        throw exc::runtime_exc_t("The service configuration is not loaded");
    }
}
