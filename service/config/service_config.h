// CServiceConfig: the settings of the repository service, a process-wide singleton filled with
// built-in defaults and loaded once per process from the key = value file "KavorTpxConfig" in
// the directory of the executable.
//
//   CServiceConfig::Instance().Load(folder + "/KavorTpxConfig");
//   const std::string db = CServiceConfig::Instance().GetDatabasePath();
//
// Keys are matched without regard to case; booleans read "yes", "true", "on", "no", "false",
// "off" in any case or a number. A missing, unreadable or malformed file (a key given twice)
// leaves every setting at its default and still counts as loaded; a value that does not convert
// leaves its setting as it was. No value is range-checked here.
//
// Setters write their key back into the loaded file at once (every other line kept); the
// running service notices a change at its next start. The object also carries the supervisor's
// restart counter, process state that is never stored.
//
// Getters and setters take no lock: settings are loaded and changed by the main thread at
// start-up or by a one-shot command, before other threads read them. The restart counter is
// atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CServiceConfig {
public:
    // The process-wide configuration, built with the defaults on first use (thread-safe).
    static CServiceConfig& Instance();

    // The defaults; unloaded. Tests build their own; the service uses Instance.
    CServiceConfig();
    ~CServiceConfig();
    CServiceConfig(const CServiceConfig&) = delete;
    CServiceConfig& operator=(const CServiceConfig&) = delete;

    // Logs "Loading configuration options from [<path>]", reads the file at `path` and takes
    // each key that is present and converts. Never throws: a failure is logged ("Unable to read
    // configuration", "Unable to retrieve registry option '<key>'", "Failed to load
    // configuration options.") and the settings not read keep their values.
    void Load(const std::string& path);
    // Every key Load reads, in the order it reads them, with its built-in default as text: a
    // number in decimal, a boolean as "true" or "false", an empty text as "(empty)" and the
    // built-in scrambling key as "(built-in)". The README's table of settings is checked
    // against it.
    struct setting_t {
        std::string key;
        std::string default_text;
    };
    static std::vector<setting_t> Settings();
    // exc::runtime_exc_t "The service configuration is not loaded" before the first Load.
    void CheckLoaded() const;
    // Logs "Logging configuration options." and one " Option [<label>] : [<value>]" line per
    // setting: FipsModeEnabled, ServicePort, ServiceUserName, BaseLogPath, MaxLogSize,
    // MaxLogCount, DatabasePath, DefaultZfsPool, MaxRestartCount, RestartTimeoutSec,
    // RestartCountResetTimeoutSec, CryptoProviderDir, CryptoProviderConfig,
    // DefaultSnapshotsRetentionCount, then SecuredValueKey with its value masked as "***", then
    // SessionStartTimeoutSec, MaxPendingSessionCount, MaxPendingSessionCountPerAddress,
    // DatabaseBusyTimeoutMs and MaxCommandFrameMemoryMiB.
    void Dump() const;

    // Current values; defaults before any load. Never fail.
    bool GetFipsModeEnabled() const { return fips_mode_; }                 // true
    int32_t GetMaxLogCount() const { return max_log_count_; }              // 10
    uint64_t GetMaxLogSize() const { return max_log_size_; }               // 15728640
    uint16_t GetServicePort() const { return service_port_; }              // 6960
    std::string GetServiceUserName() const { return service_user_name_; }  // ""
    std::string GetBaseLogPath() const { return base_log_path_; }          // "/var/log/KavorBackup"
    std::string GetDatabasePath() const { return database_path_; }  // "/var/lib/kavor/tpx/tpx.db.sqlite"
    // Where the service made its database (written by its start when it made or first opened one
    // there): a start that finds that file missing or without tables refuses it instead of making
    // a new, empty one. Not a tuning setting; Dump leaves it out.
    std::string GetCreatedDatabasePath() const { return created_database_path_; }                     // ""
    std::string GetDefaultZfsPool() const { return default_zfs_pool_; }                               // ""
    int32_t GetDefaultSnapshotsRetentionCount() const { return default_snapshots_retention_count_; }  // 3
    int32_t GetMaxRestartCount() const { return max_restart_count_; }                                 // 0
    int32_t GetRestartTimeoutSec() const { return restart_timeout_sec_; }                             // 0
    int32_t GetRestartCountResetTimeoutSec() const { return restart_count_reset_timeout_sec_; }       // 0
    std::string GetCryptoProviderDir() const { return crypto_provider_dir_; }                         // ""
    std::string GetCryptoProviderConfig() const { return crypto_provider_config_; }                   // ""
    // The key that scrambles secured argument values (cryptlib::CXorCipher); every peer must use
    // the same. Load makes it the process's default key.
    std::string GetSecuredValueKey() const { return secured_value_key_; }  // the built-in key
    // The salt of the machine-bound key (SetMachineKeySalt); empty means the built-in salt. Load
    // makes it the process's salt. Like SecuredValueKey it is a secret: the file holding it must
    // be readable by the service alone, and Dump never shows it.
    std::string GetMachineKeySalt() const { return machine_key_salt_; }  // ""
    // The command server's bounds on connections that have not started a session: the seconds
    // from the accept until the session's first command has been read (past them the connection
    // is closed), how many such connections may be open at once, and how many lingering ones one
    // source address may hold (rpc/session_admission.h: beyond them its oldest are closed, and at
    // the bound a new connection displaces an older one or is closed at once). The service
    // process takes a value of 0 or less as the default: the bounds cannot be switched off by a
    // slip in the file.
    int32_t GetSessionStartTimeoutSec() const { return session_start_timeout_sec_; }  // 60
    int32_t GetMaxPendingSessionCount() const { return max_pending_session_count_; }  // 256
    int32_t GetMaxPendingSessionCountPerAddress() const {                             // 32
        return max_pending_session_count_per_address_;
    }
    // How long a database call waits for another connection's lock before it fails with
    // "database is locked", in milliseconds. Load makes it the process's wait
    // (sqlitelib::SetBusyTimeoutMs), which takes 0 or less as the default and caps it at 600000.
    int32_t GetDatabaseBusyTimeoutMs() const { return database_busy_timeout_ms_; }  // 10000
    // The MiB that the command frames being read and parsed by all sessions may take together
    // (mtl/utility/frame_budget.h), one session's frames half of it: a frame that does not fit
    // beside the others, or beyond its session's half, is refused to its session. A frame costs
    // about twice its size while it is read and parsed. The service process takes a value of 0 or
    // less as the default.
    int32_t GetMaxCommandFrameMemoryMiB() const { return max_command_frame_memory_mib_; }  // 1024

    // Each setter: CheckLoaded, the new value into the setting, then the key written into the
    // loaded file (created when missing) through COptionsWriter. A failure to write throws the
    // writer's error; the setting keeps the new value. Values are not range-checked.
    void SetFipsModeEnabled(bool value);
    void SetMaxLogCount(int32_t value);
    void SetMaxLogSize(uint64_t value);
    void SetServicePort(uint16_t value);
    void SetServiceUserName(const std::string& value);
    void SetBaseLogPath(const std::string& value);
    void SetDatabasePath(const std::string& value);
    void SetCreatedDatabasePath(const std::string& value);
    void SetDefaultZfsPool(const std::string& value);
    void SetDefaultSnapshotsRetentionCount(int32_t value);
    void SetMaxRestartCount(int32_t value);
    void SetRestartTimeoutSec(int32_t value);
    void SetRestartCountResetTimeoutSec(int32_t value);
    void SetCryptoProviderDir(const std::string& value);
    void SetCryptoProviderConfig(const std::string& value);

    // The supervisor's restart counter: the current value, an atomic increment returning the
    // new value, an atomic reset to 0 (with a full barrier).
    int32_t GetRestartCount() const { return restart_count_.load(); }
    int32_t IncrementRestartCount() { return restart_count_.fetch_add(1) + 1; }
    void ResetRestartCount();

private:
    // Calls visit(key, setting) for each key of the file and the member it sets, for Load and
    // Settings alike: a key read is a key listed.
    template <typename Self, typename Visit>
    static void VisitKeys(Self& self, Visit&& visit);
    // Saves one queued key through the loaded file's writer.
    template <typename Queue>
    void Save(Queue queue);

    // What was loaded; its presence is what "loaded" means.
    struct options_holder_t;

    bool fips_mode_ = true;
    int32_t max_log_count_ = 10;
    uint64_t max_log_size_ = 15728640;
    uint16_t service_port_ = 6960;
    std::string service_user_name_;
    std::string base_log_path_;
    std::string database_path_;
    std::string created_database_path_;
    std::string default_zfs_pool_;
    int32_t default_snapshots_retention_count_ = 3;
    std::atomic<int32_t> restart_count_{0};
    int32_t max_restart_count_ = 0;
    int32_t restart_timeout_sec_ = 0;
    int32_t restart_count_reset_timeout_sec_ = 0;
    std::string crypto_provider_dir_;
    std::string crypto_provider_config_;
    std::string secured_value_key_;
    std::string machine_key_salt_;
    int32_t session_start_timeout_sec_ = 60;
    int32_t max_pending_session_count_ = 256;
    int32_t max_pending_session_count_per_address_ = 32;
    int32_t database_busy_timeout_ms_ = 10000;
    int32_t max_command_frame_memory_mib_ = 1024;
    std::unique_ptr<options_holder_t> options_;
};
