// CAgentOptions: the process-wide record of the common library's tuning options (about three
// hundred: retry counts of POSIX calls, performance statistics switches, buffer and pool
// limits, network retries, the revocation check of object-storage connections, ...), with
// compiled-in defaults. Components read an option at the point of use through Instance and one
// getter, and never cache it:
//
//   const uint32_t limit = CAgentOptions::Instance().GetPosixFileRetryCountOnErrorRestartSys();
//
// The options, their types, defaults and log forms are listed once, in agent_option_list.h;
// each has a field and (unless the list says otherwise) a getter Get<Key>. Values change only
// through Load/LoadFrom (a key = value file, one log line per value found) and SetOption (one
// option by name); no program of the system calls them, so every option keeps its default.
//
// Thread-safety: Instance is safe from any thread (one-time construction); the getters are plain
// reads without lock or allocation (strings, sets and the vector are copied or referenced as
// each getter says). Load, LoadFrom, SetOption and SetTerminateAfterPipelineTimeouts write the
// fields without a lock: run them before other threads read the record.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CommonLib/crypto/openssl/sec_allocator.h"

class CRegistryOptionsReader;

class CAgentOptions {
public:
    using opt_uint32_t = std::optional<uint32_t>;
    using opt_bool_t = std::optional<bool>;
    using opt_int32_t = std::optional<int32_t>;
    using uint32_set_t = std::set<uint32_t>;
    using int64_vector_t = std::vector<int64_t>;
    // A text in storage that is wiped when released (a vector has no small-text buffer inside
    // the object, so every byte lives in the wiped block).
    using secret_t = std::vector<char, crypto::sec_allocator_t<char>>;

    CAgentOptions(const CAgentOptions&) = delete;
    CAgentOptions& operator=(const CAgentOptions&) = delete;

    // The process-wide record, constructed with the defaults by the first call.
    static CAgentOptions& Instance();
    // "/etc/KavorAgentConfig".
    static std::string GetConfigPath();
    // Whether the option named `key` (ASCII case ignored, as the file's keys are) holds a secret
    // whose value is never logged: ObjectStorageTlsRevocationCheckProxyPassword. The settings
    // file reader (lin_etcconfig.h) asks it before it quotes a line.
    static bool IsSecretOption(const std::string& key);

    // LoadFrom(GetConfigPath()).
    void Load();
    // Reads every option of the list from the key = value file at `path` (keys without case),
    // in list order, under the trace "Loading options." of the general section, and applies each
    // value found with its row's rule, writing one message in the row's log form (numbers in
    // decimal, bools as "1"/"0"). A missing or unreadable file changes nothing. The secret
    // ObjectStorageTlsRevocationCheckProxyPassword is taken only from a file owned by root that
    // group and others cannot read (otherwise the warning "Option
    // 'ObjectStorageTlsRevocationCheckProxyPassword' is ignored: %1 must be owned by root and
    // unreadable by group and others." and the value stays); its value is never logged. Ends
    // with CheckUnsupportedOptions. A standard exception ends the trace as failed and is logged
    // as the error "Failed to load registry options."; values applied so far stay.
    void LoadFrom(const std::string& path);
    // Logs "Defined non-default option value : option '%1', value '%2'." (the secret's value
    // shown as "***", or "<empty>"), then applies the option whose key equals `name` (ASCII case
    // ignored) among those that may be set by name, and logs that option's line; an unknown name
    // is the warning "Unknown agent option: '%1'.". Booleans read "yes", "true", "on" / "no",
    // "false", "off" in any case, or a number (true when not 0); other text raises
    // exc::runtime_exc_t "Cannot convert string value to boolean. Given string: [%1].". Signed
    // options read through util::str_to_long, unsigned 64-bit ones through util::str_to_ullong or
    // the stream reading, as each option says; a conversion failure reaches the caller and the
    // field is unchanged. No rule of LoadFrom applies here.
    void SetOption(const std::string& name, const std::string& value);
    // For each key that no longer takes effect ("StgAsyncRead", "DisableHtAsyncIo",
    // "UseUnbufferedAccess", "S3TLSRevocationCheck"), read as a bool with the keyed log line:
    // when present, the message "Unsupported option will not take any effect: '%1'".
    void CheckUnsupportedOptions(const CRegistryOptionsReader& reader);
    // The comma-separated items as numbers ("0x" or "0X" before hexadecimal digits, else
    // decimal, the unsigned 32-bit stream reading): an item with nothing to read (empty, blanks,
    // "0x" alone) or out of range gives 0xFFFFFFFF, one that does not start with a digit 0,
    // digits followed by other text the digits' number. A final comma adds no item.
    static uint32_set_t ParseList(const std::string& text);

    // ---- One getter per option (agent_option_list.h) -------------------------------------------
    // clang-format off
#define KAVOR_AGENT_GETTER_GET(type, key) type Get##key() const { return key##_; }
#define KAVOR_AGENT_GETTER_GET_REF(type, key) const type& Get##key() const { return key##_; }
#define KAVOR_AGENT_GETTER_NO_GET(type, key)
#define KAVOR_AGENT_OPTION(type, key, default_value, log, getter, rule) KAVOR_AGENT_GETTER_##getter(type, key)
#define KAVOR_AGENT_OPTION_ALIAS(key, field, log)
#include "CommonLib/config/agent_option_list.h"
#undef KAVOR_AGENT_OPTION_ALIAS
#undef KAVOR_AGENT_OPTION
#undef KAVOR_AGENT_GETTER_NO_GET
#undef KAVOR_AGENT_GETTER_GET_REF
#undef KAVOR_AGENT_GETTER_GET
    // clang-format on

    // ---- Derived getters -------------------------------------------------------------------
    // RepoBusyTimeoutSec times 1000 (32-bit arithmetic).
    int32_t GetRepoBusyTimeoutMs() const {
        return static_cast<int32_t>(static_cast<uint32_t>(RepoBusyTimeoutSec_) * 1000u);
    }
    // MtaThreadMaxIdleDays in milliseconds (32-bit arithmetic); above 24 days the warning
    // "MtaThreadMaxIdleDays cannot be bigger then 24. MtaThreadMaxIdleDays value: %1" and
    // 2073600000.
    uint32_t GetMtaThreadMaxIdleMs() const;
    double GetThrottlingAsyncSyncRatio() const {
        return ThrottlingAsyncSyncPercent_ / 100.0;
    }
    double GetThrottlingMaxRatio() const {
        return ThrottlingMaxPercent_ / 100.0;
    }
    // SharedMemBufferSizeKb / ReFSFileGrowthSizeMB in bytes.
    uint32_t GetSharedMemBufferSize() const {
        return SharedMemBufferSizeKb_ << 10;
    }
    uint64_t GetReFSFileGrowthSize() const {
        return ReFSFileGrowthSizeMB_ << 20;
    }
    // The value of DataMoverLegacyIOMode when present, else false.
    bool IsDataMoverLegacyIOMode() const {
        return DataMoverLegacyIOMode_.value_or(false);
    }
    // TempFolderOverride as a wide text (util::utf8_to_wide; broken UTF-8 raises its error).
    std::wstring GetTempFolderOverride() const;
    // util::fs_get_temp_dir; reads no option.
    std::wstring GetTempDirectory() const;

    // ---- Options set only by name (SetOption) ------------------------------------------------
    // Hours (default 24).
    int32_t GetNetworkIdleTimeout() const {
        return NetworkIdleTimeout_;
    }
    // Hours a cached certificate revocation list lives (default 168).
    uint32_t GetObjectStorageTlsRevocationCrlLiveHours() const {
        return ObjectStorageTlsRevocationCrlLiveHours_;
    }

    void SetTerminateAfterPipelineTimeouts(int32_t value) {
        TerminateAfterPipelineTimeouts_ = value;
    }

protected:
    // A record with the defaults. Protected so that tests can make a fresh one; the system uses
    // Instance.
    CAgentOptions() = default;

private:
    struct load_row_t;
    struct set_row_t;
    static const std::vector<load_row_t>& load_rows();
    static const std::vector<set_row_t>& set_rows();

    // Reads one row; true when its key was found.
    bool load_row(const CRegistryOptionsReader& reader, const load_row_t& row, bool secret_trusted,
                  const std::string& path);

    static std::string DefaultPartnerUserAgent();
    static std::string DefaultGoogleUserAgent();

#define KAVOR_AGENT_OPTION(type, key, default_value, log, getter, rule) type key##_ = default_value;
#define KAVOR_AGENT_OPTION_ALIAS(key, field, log)
#include "CommonLib/config/agent_option_list.h"
#undef KAVOR_AGENT_OPTION_ALIAS
#undef KAVOR_AGENT_OPTION

    int32_t NetworkIdleTimeout_ = 24;
    uint32_t ObjectStorageTlsRevocationCrlLiveHours_ = 168;
};
