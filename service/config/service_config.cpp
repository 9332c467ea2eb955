/*
 * Fills the settings from a key = value file, lists their defaults, logs them and writes single
 * changes back. VisitKeys is the one table of keys, members and ranges: Load walks it over the
 * live object, Settings over a fresh one, and each member's type and range select the read_value,
 * default_text, range_text and takes_text overloads. Values that do not convert are gathered by
 * Load and reported by Dump. Load comes before any setter, since setters write through the writer
 * it creates. It also hands the scrambling key, the machine key salt and the database wait to
 * process-wide holders.
 */
#include "service/config/service_config.h"

#include <atomic>
#include <exception>
#include <limits>

#include "CommonLib/config/options_writer.h"
#include "CommonLib/config/registry_options_reader.h"
#include "CommonLib/crypto/openssl/xor_cipher.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/text/number_text.h"
#include "network/machine_bound_key.h"
#include "service/sqlitelib/sqlite_data_base.h"
#include "service/tpx_section.h"

namespace {

// Both strings are built during this file's static initialisation and copied by the constructor,
// so no static initialiser of another file may create a CServiceConfig: it could run first.
const std::string kDefaultBaseLogPath = "/var/log/KavorBackup";
const std::string kDefaultDatabasePath = "/var/lib/kavor/tpx/tpx.db.sqlite";

// The words a boolean setting takes, in any case; besides them a whole unsigned number (0 is
// false).
bool read_bool(const std::string& text, bool& out) {
    // Only A to Z are folded, by hand, so the result does not depend on the process locale.
    std::string lower;
    for (const char c : text) {
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (lower == "yes" || lower == "true" || lower == "on") {
        out = true;
        return true;
    }
    if (lower == "no" || lower == "false" || lower == "off") {
        out = false;
        return true;
    }
    // No word matched, so the text must be a number: "0" gives false, "2" gives true. A text that
    // does not parse returns before `out` is touched.
    uint32_t number = 0;
    if (!util::parse_decimal(text, number)) {
        return false;
    }
    out = number != 0;
    return true;
}

// A plain overload is needed beside the template below: std::to_string would write a bool as "1"
// or "0". Numbers still reach the template, because it matches their type exactly while bool would
// need a conversion.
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

// The value of one key into its setting: the text as it is, a boolean's word or number, a number
// read whole within its range. False leaves the setting as it was.
bool read_value(const std::string& text, std::string& out) {
    out = text;
    return true;
}
bool read_value(const std::string& text, bool& out) {
    return read_bool(text, out);
}
// Chosen when VisitKeys passes a range, that is for the numeric settings. Both ends are allowed
// values. For SessionStartTimeoutSec, with the range 1 to 2147483647, "1" is taken, while "0"
// parses but is below the minimum and is refused.
template <typename Number, typename Range>
bool read_value(const std::string& text, Number& out, const Range& range) {
    // Parsed into a local first, so that a number outside the range never reaches the setting.
    Number value{};
    if (!util::parse_decimal(text, value) || value < range.min || value > range.max) {
        return false;
    }
    out = value;
    return true;
}

// What a setting takes, for the warning of a refused value and the README's table.
std::string range_text() {
    // Texts and booleans are visited without a range and get an empty text.
    return std::string();
}
template <typename Range>
std::string range_text(const Range& range) {
    using number_t = decltype(range.min);
    // A port's top is its own end; a count's is only its type's.
    if (range.max != std::numeric_limits<number_t>::max() || sizeof(number_t) < sizeof(int32_t)) {
        // The size test makes a 16-bit setting show both ends even where its top is the type's own
        // 65535. RestartTimeoutSec comes here through its explicit top and gives "0 to 2147483".
        return default_text(range.min) + " to " + default_text(range.max);
    }
    // The top is the type's own and says nothing, so {1, 2147483647} becomes "1 or more".
    if (range.min != std::numeric_limits<number_t>::min()) {
        return default_text(range.min) + " or more";
    }
    // Both ends are the type's own, as for DefaultSnapshotsRetentionCount: there is no limit to
    // state.
    return std::string();
}

// What the warning of a refused value says the setting takes (a text takes any).
std::string takes_text(const std::string&) {
    return "a text";
}
// The argument only selects the overload by its type; its value is not used.
std::string takes_text(bool) {
    return "yes, true, on, no, false, off or a whole number";
}
// Unlike range_text, this writes both ends in every case, so the warning names the exact limits:
// "a whole number from 1 to 2147483647".
template <typename Number, typename Range>
std::string takes_text(Number, const Range& range) {
    return "a whole number from " + default_text(range.min) + " to " + default_text(range.max);
}

std::string narrow(const wchar_t* key) {
    std::string out;
    for (; *key != L'\0'; ++key) {
        out += static_cast<char>(*key);  // the keys are ASCII
    }
    return out;
}

}  // namespace

// Ties a reader and a writer to the same path, so setters save to the file that was loaded.
struct CServiceConfig::options_holder_t {
    explicit options_holder_t(const std::string& path) : reader(path), writer(path) {}
    CRegistryOptionsReader reader;
    COptionsWriter writer;
};

CServiceConfig& CServiceConfig::Instance() {
    static CServiceConfig config;
    return config;
}

// The remaining defaults are member initialisers in the class. Nothing is read from disk here, and
// options_ stays null until Load.
CServiceConfig::CServiceConfig()
    : base_log_path_(kDefaultBaseLogPath),
      database_path_(kDefaultDatabasePath),
      secured_value_key_(cryptlib::CXorCipher::BuiltInKey()) {}

// Defaulted here because destroying the unique_ptr needs options_holder_t to be a complete type,
// and the header only declares it.
CServiceConfig::~CServiceConfig() = default;

// Self is a template parameter so that one table serves a const object (Settings) and a mutable
// one (Load). A numeric member must be given a range: without one Load finds no matching
// read_value and does not compile. The order of the calls is the order of the list Settings
// returns.
template <typename Self, typename Visit>
void CServiceConfig::VisitKeys(Self& self, Visit&& visit) {
    // The top for settings bounded only by their type. RestartTimeoutSec needs a lower one:
    // 2147483 s is 2147483000 ms and fits a signed 32-bit integer, 2147484 s is 2147484000 ms and
    // exceeds 2147483647.
    constexpr int32_t kMaxInt32 = std::numeric_limits<int32_t>::max();
    visit(L"FipsMode", self.fips_mode_);
    visit(L"ServicePort", self.service_port_, kServicePortRange);
    visit(L"ServiceUserName", self.service_user_name_);
    visit(L"BaseLogPath", self.base_log_path_);
    visit(L"MaxLogCount", self.max_log_count_, kMaxLogCountRange);
    visit(L"MaxLogSize", self.max_log_size_, kMaxLogSizeRange);
    visit(L"DatabasePath", self.database_path_);
    visit(L"CreatedDatabasePath", self.created_database_path_);
    visit(L"DefaultZfsPool", self.default_zfs_pool_);
    visit(L"MaxRestartCount", self.max_restart_count_, range_t<int32_t>{0, kMaxInt32});
    // The pause's milliseconds must fit the wait's 32 bits.
    visit(L"RestartTimeoutSec", self.restart_timeout_sec_, range_t<int32_t>{0, 2147483});
    visit(L"RestartCountResetTimeoutSec", self.restart_count_reset_timeout_sec_,
          range_t<int32_t>{0, kMaxInt32});
    visit(L"CryptoProviderDir", self.crypto_provider_dir_);
    visit(L"CryptoProviderConfig", self.crypto_provider_config_);
    // A negative count keeps every snapshot.
    visit(L"DefaultSnapshotsRetentionCount", self.default_snapshots_retention_count_,
          range_t<int32_t>{std::numeric_limits<int32_t>::min(), kMaxInt32});
    visit(L"SecuredValueKey", self.secured_value_key_);
    visit(L"MachineKeySalt", self.machine_key_salt_);
    visit(L"SessionStartTimeoutSec", self.session_start_timeout_sec_, range_t<int32_t>{1, kMaxInt32});
    visit(L"MaxPendingSessionCount", self.max_pending_session_count_, range_t<int32_t>{1, kMaxInt32});
    visit(L"MaxPendingSessionCountPerAddress", self.max_pending_session_count_per_address_,
          range_t<int32_t>{1, kMaxInt32});
    visit(L"DatabaseBusyTimeoutMs", self.database_busy_timeout_ms_, range_t<int32_t>{1, 600000});
    visit(L"MaxCommandFrameMemoryMiB", self.max_command_frame_memory_mib_, range_t<int32_t>{1, kMaxInt32});
}

std::vector<CServiceConfig::setting_t> CServiceConfig::Settings() {
    // A new object, not Instance(), so values already loaded do not show up as defaults.
    const CServiceConfig defaults;
    std::vector<setting_t> settings;
    VisitKeys(defaults, [&](const wchar_t* key, const auto& setting, auto... range) {
        const std::string name = narrow(key);
        // The built-in scrambling key is a secret: it is named, never shown.
        settings.push_back(
            {name, name == "SecuredValueKey" ? "(built-in)" : default_text(setting), range_text(range...)});
    });
    return settings;
}

void CServiceConfig::Load(const std::string& path) {
    logging::log_section_t& log = service::tpx_section();
    try {
        log.message("Loading configuration options from [%1]", path);
        // From here on CheckLoaded passes, even if reading fails later. If the construction itself
        // throws, options_ keeps what it held before.
        options_ = std::make_unique<options_holder_t>(path);
        // A second Load must not report the refusals of the first. The settings themselves are not
        // reset: a key now absent keeps its earlier value.
        refused_.clear();
        const CRegistryOptionsReader& reader = options_->reader;
        VisitKeys(*this, [&](const wchar_t* key, auto& setting, auto... range) {
            std::string text;
            if (!reader.GetString(key, text)) {
                return;  // absent: the setting stays
            }
            if (!read_value(text, setting, range...)) {
                // read_value left the setting alone, so default_text(setting) gives the value
                // still in use, not necessarily the built-in default. Texts are never refused, so
                // the scrambling key and the salt cannot get into this list and from there into
                // the log.
                refused_.push_back({narrow(key), text, default_text(setting), takes_text(setting, range...)});
            }
        });
        // The scrambling key of secured argument values is process-wide; it follows the setting.
        cryptlib::CXorCipher::SetDefaultKey(secured_value_key_);
        // The salt of the machine-bound key is process-wide too; empty keeps the built-in one.
        SetMachineKeySalt(machine_key_salt_);
    } catch (const std::exception& e) {
        // Settings read before the exception keep their new values, and the steps after it in the
        // try block are skipped. The busy timeout is set outside the block, so it is applied after
        // a failure too.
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

// The lines are written out by hand, independent of VisitKeys: a new setting needs its own line
// here, and a secret one must be masked or left out.
void CServiceConfig::Dump() const {
    logging::log_section_t& log = service::tpx_section();
    const char* const line = " Option [%1] : [%2]";
    log.message("Logging configuration options.");
    // The label differs from the file's key, which is FipsMode.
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
    // Every Dump repeats these until the next Load. With "0" given for SessionStartTimeoutSec on a
    // first load: Setting [SessionStartTimeoutSec] = [0] is not a whole number from 1 to
    // 2147483647: [60] is used.
    for (const refused_setting_t& refused : refused_) {
        log.warning("Setting [%1] = [%2] is not %3: [%4] is used", refused.key, refused.given, refused.takes,
                    refused.used);
    }
}

// Dereferences options_ without a test, so each caller runs CheckLoaded first.
template <typename Queue>
void CServiceConfig::Save(Queue queue) {
    COptionsWriter& writer = options_->writer;
    queue(writer);
    writer.Save();
}

// The pattern of all setters: CheckLoaded stands first, so an unloaded object throws before its
// member changes. The key must be the one VisitKeys reads, or the next Load would not find the
// saved value.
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

// Every uint16_t value fits the signed 32-bit write.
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

// The range in VisitKeys spans all of int32_t, so negative counts are within it.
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

// Callers keep to 0 to 2147483: a value outside is used and saved now, but the next Load refuses
// it.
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

// Saved separately from CryptoProviderConfig: changing both takes two writes, and if the second
// fails the file holds the new directory with the old configuration.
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

// Touches only the counter in memory, so it needs no Load and writes no file.
void CServiceConfig::ResetRestartCount() {
    restart_count_.store(0);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
