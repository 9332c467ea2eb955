/*
 * Fills the process-wide option record from a settings file or, one option at a time, by name. Two
 * static tables drive this: a row ties a key to a pointer to the field it fills, and the type of
 * that field picks the conversion through std::visit. LoadFrom walks the load table in list order
 * and hands rows to load_row, whose answer decides whether an alternative key that follows is
 * tried. SetOption searches its own table and applies none of the load rules. Both write the
 * fields in place, so a failure part way keeps what was stored before it.
 */
#include "CommonLib/config/agent_options.h"

#include <sys/stat.h>

#include <exception>
#include <sstream>
#include <type_traits>
#include <variant>

#include "CommonLib/config/packet_pool_limits.h"
#include "CommonLib/config/registry_options_reader.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/files/fs_functions.h"
#include "CommonLib/logging/log_section.h"
#include "CommonLib/logging/trace.h"
#include "CommonLib/text/build_identity.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/number_text.h"
#include "CommonLib/text/secure_zero.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/string_split.h"
#include "CommonLib/text/text_encoding.h"

namespace {

// The options whose values are secrets: never logged, and never quoted by a reader's error.
constexpr const char* kSecretKeys[] = {"ObjectStorageTlsRevocationCheckProxyPassword"};
// Looked up by CheckUnsupportedOptions only to report them; the values read for these keys are
// stored in no field.
constexpr const char* kUnsupportedKeys[] = {"StgAsyncRead", "DisableHtAsyncIo", "UseUnbufferedAccess",
                                            "S3TLSRevocationCheck"};

// named prints the label and the value, keyed prints the key and the value, and keyed_no_value
// prints the key alone, for values that must stay out of the log.
enum class log_kind_t { named, keyed, keyed_no_value };
struct log_form_t {
    log_kind_t kind;
    const char* name;  // the label of a named row
};

// What load_row does to a value after reading it. A rule adjusts the value only in the branch for
// its field type: raise_to, endpoint_preference and alias_times_1024 on int32_t, split_threshold
// on uint32_t, packet_pool_limits on a string. On a field of another type the value stays as read.
enum class rule_kind_t {
    none,
    raise_to,
    endpoint_preference,
    split_threshold,
    // Marks an alternative key that fills another option's field. LoadFrom skips such a row when
    // the row before it was found, so its place in the list matters.
    alias_times_1024,
    packet_pool_limits
};
struct rule_t {
    rule_kind_t kind;
    // Other rules carry 0 here, and load_row does not look at it.
    int32_t minimum;  // raise_to
};

// How SetOption turns the text into the field's value.
enum class conversion_t { boolean, long_value, long_times_1024, ullong, stream_u32, stream_u64, text };
// Which line SetOption writes after storing: none; the fixed text; the text with %1 = the value
// as given, the stored value in decimal, "enabled"/"disabled", or the secret masked.
enum class set_line_t { none, fixed, value, stored, state, masked };

logging::log_section_t& general() {
    return logging::general_section();
}

// A bool picks this plain overload ahead of the template below, which keeps the logged form at "1"
// or "0" whatever util::to_string would print.
std::string value_text(bool value) {
    return value ? "1" : "0";
}
template <typename T>
std::string value_text(T value) {
    return util::to_string(value);
}
std::string value_text(const std::string& value) {
    return value;
}

// Tells an empty secret from one that is set, without giving away its length.
std::string masked(const std::string& value) {
    return value.empty() ? "<empty>" : "***";
}

// "yes", "true", "on" / "no", "false", "off" in any case, or decimal digits (true when any is
// not 0). Anything else is refused, so that a mistyped word does not silently mean true.
bool parse_option_bool(const std::string& text) {
    const std::string lower = util::str_to_lower(text);
    if (lower == "yes" || lower == "true" || lower == "on") {
        return true;
    }
    if (lower == "no" || lower == "false" || lower == "off") {
        return false;
    }
    // Only digits pass, so "-1", "1.0" and " 1" are refused. The text is never converted to an
    // integer, so a long run of digits cannot overflow: "000" is false and "0010" is true.
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        return text.find_first_not_of('0') != std::string::npos;
    }
    throw exc::runtime_exc_t("Cannot convert string value to boolean. Given string: [%1].", text);
}

// The secret comes only from a file that nobody but root can have written or can read.
bool secret_source_trusted(const std::string& path) {
    struct stat record {};
    // A failed stat counts as not trusted. For a file owned by uid 0, mode 0600 passes and 0640
    // does not, because the group may read it.
    return ::stat(path.c_str(), &record) == 0 && record.st_uid == 0 &&
           (record.st_mode & (S_IRGRP | S_IROTH)) == 0;
}

std::string major_minor_version() {
    const std::string version = util::get_product_version();
    const size_t first = version.find('.');
    const size_t second = first == std::string::npos ? first : version.find('.', first + 1);
    return version.substr(0, second);
}

}  // namespace

// One option as the file loader sees it. The variant lists the field types load_row can fill; an
// option of a type not listed here fails to compile in load_rows until both the variant and
// load_row know it.
struct CAgentOptions::load_row_t {
    using field_t =
        std::variant<bool CAgentOptions::*, int32_t CAgentOptions::*, uint32_t CAgentOptions::*,
                     uint64_t CAgentOptions::*, std::string CAgentOptions::*, opt_uint32_t CAgentOptions::*,
                     opt_bool_t CAgentOptions::*, opt_int32_t CAgentOptions::*, uint32_set_t CAgentOptions::*,
                     int64_vector_t CAgentOptions::*, secret_t CAgentOptions::*>;
    const char* key;
    field_t field;
    log_form_t log;
    rule_t rule;
};

// One option that can be set by name. The variant has no optional, set or integer-list types, so
// options of those types cannot get a row without a new branch in SetOption.
struct CAgentOptions::set_row_t {
    using field_t =
        std::variant<bool CAgentOptions::*, int32_t CAgentOptions::*, uint32_t CAgentOptions::*,
                     uint64_t CAgentOptions::*, std::string CAgentOptions::*, secret_t CAgentOptions::*>;
    const char* key;
    field_t field;
    // SetOption consults this only to tell long_times_1024 from a plain signed number and ullong
    // from the stream reading. Elsewhere the field type alone decides, so the entry must agree
    // with that type.
    conversion_t conversion;
    set_line_t line_kind;
    // Null only in rows whose line_kind is none; the other kinds pass it to the logger.
    const char* line;
};

// Builds the table by including the option list with macros that turn its entries into rows. The
// class definition includes the same list to declare the fields and getters, so a new entry there
// reaches all three. The table is built once, by the first call.
const std::vector<CAgentOptions::load_row_t>& CAgentOptions::load_rows() {
    // clang-format off
#define NAMED(label) log_form_t{log_kind_t::named, label}
// The words used in the log and rule columns of the list have a meaning only up to the #undef
// lines below. The header's own expansions drop those two columns and need no definitions for
// them.
#define KEYED log_form_t{log_kind_t::keyed, nullptr}
#define KEYED_NO_VALUE log_form_t{log_kind_t::keyed_no_value, nullptr}
#define NONE rule_t{rule_kind_t::none, 0}
#define RAISE_TO(minimum) rule_t{rule_kind_t::raise_to, minimum}
#define ENDPOINT_PREFERENCE rule_t{rule_kind_t::endpoint_preference, 0}
#define SPLIT_THRESHOLD rule_t{rule_kind_t::split_threshold, 0}
#define PACKET_POOL_LIMITS rule_t{rule_kind_t::packet_pool_limits, 0}
// Ignores the type, default and getter columns. An entry for MtaThreadMaxIdleDays becomes a row
// with the key "MtaThreadMaxIdleDays" and a pointer to MtaThreadMaxIdleDays_.
#define KAVOR_AGENT_OPTION(type, key, default_value, log, getter, rule) {#key, &CAgentOptions::key##_, log, rule},
// An alias has no field of its own: key is the name looked up in the file, and field names the
// option whose storage receives the value times 1024.
#define KAVOR_AGENT_OPTION_ALIAS(key, field, log) \
    {#key, &CAgentOptions::field##_, log, rule_t{rule_kind_t::alias_times_1024, 0}},
    // Rows keep the order of the list. LoadFrom depends on that, since an alias row must come
    // straight after the key it replaces.
    static const std::vector<load_row_t> rows = {
#include "CommonLib/config/agent_option_list.h"
    };
#undef KAVOR_AGENT_OPTION_ALIAS
#undef KAVOR_AGENT_OPTION
#undef PACKET_POOL_LIMITS
#undef SPLIT_THRESHOLD
#undef ENDPOINT_PREFERENCE
#undef RAISE_TO
#undef NONE
#undef KEYED_NO_VALUE
#undef KEYED
#undef NAMED
    // clang-format on
    return rows;
}

// The options SetOption accepts; a name without a row here ends in its warning, even if the file
// loader knows it. NetworkIdleTimeout and ObjectStorageTlsRevocationCrlLiveHours have their fields
// declared outside the option list, so this table is their way to a new value. StgOversizeGbLimit
// takes gigabytes but fills the megabyte field, hence its times-1024 conversion.
const std::vector<CAgentOptions::set_row_t>& CAgentOptions::set_rows() {
    using c = conversion_t;
    using l = set_line_t;
    using o = CAgentOptions;
    // clang-format off
    static const std::vector<set_row_t> rows = {
        {"DumpCorruptedTraffic", &o::DumpCorruptedTraffic_, c::boolean, l::none, nullptr},
        {"EnableTrafficControl", &o::EnableTrafficControl_, c::boolean, l::none, nullptr},
        {"NetworkIdleTimeout", &o::NetworkIdleTimeout_, c::long_value, l::stored, "Traffic control timeout, hours: '%1'."},
        {"RepoBusyTimeoutSec", &o::RepoBusyTimeoutSec_, c::long_value, l::stored, "Repository busy timeout, seconds: '%1'."},
        {"CollectBackupStat", &o::CollectBackupStat_, c::boolean, l::fixed, "Perflog: collecting backup statistics: enabled."},
        {"StgOversizeGbLimit", &o::StgOversizeMbLimit_, c::long_times_1024, l::stored, "Storage oversize limit: '%1' MiB."},
        {"DisableStgKeyValidation", &o::DisableStgKeyValidation_, c::boolean, l::none, nullptr},
        {"NotificationTimeoutSec", &o::NotificationTimeoutSec_, c::long_value, l::stored, "Notification timeout, seconds: '%1'."},
        {"VddkVmSearchPatch", &o::VddkVmSearchPatch_, c::boolean, l::state, "VDDK VmSearch patch: %1"},
        {"VddkNonUniqueUuidPatch", &o::VddkNonUniqueUuidPatch_, c::boolean, l::state, "VddkNonUniqueUuidPatch: %1"},
        {"VddkAsyncNfcBlocked", &o::VddkAsyncNfcBlocked_, c::boolean, l::state, "VddkAsyncNfcBlocked: %1"},
        {"VddkGlobalUuidPatch", &o::VddkGlobalUuidPatch_, c::boolean, l::state, "VddkUuidInitPatch: %1"},
        {"FsAwareItemToDeleteMinSize", &o::FsAwareItemToDeleteMinSize_, c::stream_u64, l::value, "FsAware file size limit: %1"},
        {"S3MultipartUploadMinParts", &o::S3MultipartUploadMinParts_, c::stream_u32, l::value, "S3MultipartUploadMinParts: %1"},
        {"S3MultipartUploadMaxParts", &o::S3MultipartUploadMaxParts_, c::stream_u32, l::value, "S3MultipartUploadMaxParts: %1"},
        {"S3ConcurrentTaskLimit", &o::S3ConcurrentTaskLimit_, c::stream_u32, l::value, "S3ConcurrentTaskLimit: %1"},
        {"AzureRequestRetryTotalTimeoutSec", &o::AzureRequestRetryTotalTimeoutSec_, c::stream_u32, l::value, "AzureRequestRetryTotalTimeoutSec: %1"},
        {"S3RequestRetryTotalTimeoutSec", &o::S3RequestRetryTotalTimeoutSec_, c::stream_u32, l::value, "S3RequestRetryTotalTimeoutSec: %1"},
        {"S3ManagementRequestRetryTotalTimeoutSec", &o::S3ManagementRequestRetryTotalTimeoutSec_, c::stream_u32, l::value, "S3ManagementRequestRetryTotalTimeoutSec: %1"},
        {"AzureContentMd5CheckEnabled", &o::AzureContentMd5CheckEnabled_, c::boolean, l::value, "AzureContentMd5CheckEnabled: %1"},
        {"AzureConcurrentTaskLimit", &o::AzureConcurrentTaskLimit_, c::stream_u32, l::value, "AzureConcurrentTaskLimit: %1"},
        {"DisableStgDelayLoading", &o::DisableStgDelayLoading_, c::boolean, l::value, "DisableStgDelayLoading: %1"},
        {"MaxQuotaAllocationSize", &o::MaxQuotaAllocationSize_, c::ullong, l::value, "MaxQuotaAllocationSize: %1"},
        {"MaxImmutabilitySec", &o::MaxImmutabilitySec_, c::ullong, l::value, "MaxImmutabilitySec: %1"},
        {"MaxLongTermImmutabilitySec", &o::MaxLongTermImmutabilitySec_, c::ullong, l::value, "MaxLongTermImmutabilitySec: %1"},
        {"S3FipsMode", &o::S3FipsMode_, c::boolean, l::value, "S3FipsMode: %1"},
        {"EnableCloudBackupCheckpointVerification", &o::EnableCloudBackupCheckpointVerification_, c::boolean, l::value, "EnableCloudBackupCheckpointVerification: %1"},
        {"EnableCloudBlockVersionIdResolve", &o::EnableCloudBlockVersionIdResolve_, c::boolean, l::value, "EnableCloudBlockVersionIdResolve: %1"},
        {"AzureManagementRequestRetryTotalTimeoutSec", &o::AzureManagementRequestRetryTotalTimeoutSec_, c::stream_u32, l::value, "AzureManagementRequestRetryTotalTimeoutSec: %1"},
        {"MinImmutabilitySec", &o::MinImmutabilitySec_, c::ullong, l::value, "MinImmutabilitySec: %1"},
        {"UseS3ComplianceObjectLockMode", &o::UseS3ComplianceObjectLockMode_, c::boolean, l::value, "UseS3ComplianceObjectLockMode: %1"},
        {"CloudStgIgnoreDeleteBlocksError", &o::CloudStgIgnoreDeleteBlocksError_, c::boolean, l::value, "CloudStgIgnoreDeleteBlocksError: %1"},
        {"ObjectStorageTLSRevocationCheck", &o::ObjectStorageTLSRevocationCheck_, c::boolean, l::value, "ObjectStorageTLSRevocationCheck: %1"},
        {"ObjectStorageTlsRevocationCheckMode", &o::ObjectStorageTlsRevocationCheckMode_, c::stream_u32, l::value, "ObjectStorageTlsRevocationCheckMode: %1"},
        {"ObjectStorageTlsRevocationCheckCrlEnabled", &o::ObjectStorageTlsRevocationCheckCrlEnabled_, c::boolean, l::value, "ObjectStorageTlsRevocationCheckCrlEnabled: %1"},
        {"ObjectStorageTlsRevocationCrlLiveHours", &o::ObjectStorageTlsRevocationCrlLiveHours_, c::stream_u32, l::value, "ObjectStorageTlsRevocationCrlLiveHours: %1"},
        {"ObjectStorageTlsRevocationCheckOcspDirectEnabled", &o::ObjectStorageTlsRevocationCheckOcspDirectEnabled_, c::boolean, l::value, "ObjectStorageTlsRevocationCheckOcspDirectEnabled: %1"},
        {"ObjectStorageTlsRevocationCheckOcspStaplingEnabled", &o::ObjectStorageTlsRevocationCheckOcspStaplingEnabled_, c::boolean, l::value, "ObjectStorageTlsRevocationCheckOcspStaplingEnabled: %1"},
        {"ObjectStorageTlsRevocationCheckFullChainEnabled", &o::ObjectStorageTlsRevocationCheckFullChainEnabled_, c::boolean, l::value, "ObjectStorageTlsRevocationCheckFullChainEnabled: %1"},
        {"ObjectStorageTlsRevocationCheckProxyEndpoint", &o::ObjectStorageTlsRevocationCheckProxyEndpoint_, c::text, l::value, "ObjectStorageTlsRevocationCheckProxyEndpoint: %1"},
        {"ObjectStorageTlsRevocationCheckProxyLogin", &o::ObjectStorageTlsRevocationCheckProxyLogin_, c::text, l::value, "ObjectStorageTlsRevocationCheckProxyLogin: %1"},
        {"ObjectStorageTlsRevocationCheckProxyPassword", &o::ObjectStorageTlsRevocationCheckProxyPassword_, c::text, l::masked, "ObjectStorageTlsRevocationCheckProxyPassword: %1"},
        {"ObjectStorageS3EnableFailoverToSingleBucket", &o::ObjectStorageS3EnableFailoverToSingleBucket_, c::boolean, l::value, "ObjectStorageS3EnableFailoverToSingleBucket: %1"},
        {"S3UseMd5ContentHash", &o::S3UseMd5ContentHash_, c::boolean, l::value, "S3UseMd5ContentHash: %1"},
        {"S3UseSha256ObjectLevelHashForMultipartUpload", &o::S3UseSha256ObjectLevelHashForMultipartUpload_, c::boolean, l::value, "S3UseSha256ObjectLevelHashForMultipartUpload: %1"},
        {"CloudStgTransactionsLogPeriod", &o::CloudStgTransactionsLogPeriod_, c::stream_u32, l::value, "CloudStgTransactionsLogPeriod: %1"},
        {"CloudStgTransactionsLogGeneration", &o::CloudStgTransactionsLogGeneration_, c::stream_u32, l::value, "CloudStgTransactionsLogGeneration: %1"},
    };
    // clang-format on
    return rows;
}

CAgentOptions& CAgentOptions::Instance() {
    static CAgentOptions options;
    return options;
}

std::string CAgentOptions::GetConfigPath() {
    return "/etc/KavorAgentConfig";
}

// A new secret option must be added to kSecretKeys as well as to the tables, or SetOption's first
// message would print its value.
bool CAgentOptions::IsSecretOption(const std::string& key) {
    for (const char* secret : kSecretKeys) {
        if (util::str_equal_nocase(key, secret)) {
            return true;
        }
    }
    return false;
}

std::string CAgentOptions::DefaultPartnerUserAgent() {
    return "APN/1.0 Kavor/1.0 Backup/" + major_minor_version();
}

std::string CAgentOptions::DefaultGoogleUserAgent() {
    return "Kavor/" + major_minor_version() + " (GPN:Kavor)";
}

void CAgentOptions::Load() {
    LoadFrom(GetConfigPath());
}

void CAgentOptions::LoadFrom(const std::string& path) {
    // Every way out of the function ends the trace explicitly: closed after a full pass or when
    // there is no file to read, failed when an exception arrives.
    logging::trace_t trace(general(), "Loading options.");
    try {
        // Worked out once per load and handed to every row; only the branch for secret_t fields
        // looks at it.
        const bool secret_trusted = secret_source_trusted(path);
        const CRegistryOptionsReader reader(path);
        // Returns before any row is visited, so the fields keep their values and the unsupported
        // keys are not checked either.
        if (!reader.IsLoaded()) {
            trace.close();
            return;
        }
        // Says whether the last row handed to load_row was found. Example: a key is absent and the
        // alias after it holds 2, so the alias is read and 2048 is stored; had the key been
        // present, the alias would be skipped.
        bool previous_found = false;
        for (const load_row_t& row : load_rows()) {
            // An alternative key counts only when the key before it is absent.
            if (row.rule.kind == rule_kind_t::alias_times_1024 && previous_found) {
                // Leaves previous_found true, so several alternatives in a row are all skipped
                // once one key before them was found.
                continue;
            }
            previous_found = load_row(reader, row, secret_trusted, path);
        }
        CheckUnsupportedOptions(reader);
        trace.close();
    } catch (const std::exception& e) {
        // The exception stops here and the function returns nothing, so the log is the caller's
        // only sign that the rows after the failing one were not read.
        trace.failed();
        general().error_with_exception("Failed to load registry options.", e);
    }
}

// The type of the row's field selects the branch that reads, logs and adjusts the value. The
// result says whether the key was present, not whether its value was accepted: a refused secret or
// a corrected number still returns true and so still suppresses an alias that follows.
bool CAgentOptions::load_row(const CRegistryOptionsReader& reader, const load_row_t& row, bool secret_trusted,
                             const std::string& path) {
    const std::wstring key = util::utf8_to_wide(row.key);
    // Writes the row's log line and returns true, so that "read(x) && found(...)" logs only a
    // value that was really read and yields its presence as the result.
    const auto found = [&](const std::string& value) {
        switch (row.log.kind) {
            case log_kind_t::named:
                general().message("%1: %2", std::string(row.log.name), value);
                break;
            case log_kind_t::keyed:
                general().message("Non-default option '%1': %2", std::string(row.key), value);
                break;
            case log_kind_t::keyed_no_value:
                general().message("Non-default option '%1'", std::string(row.key));
                break;
        }
        return true;
    };
    // Chooses the reader's method from the type of the target, so the branches below can share one
    // call.
    const auto read = [&](auto& out) {
        using T = std::decay_t<decltype(out)>;
        if constexpr (std::is_same_v<T, bool>) {
            return reader.GetBool(key, out);
        } else if constexpr (std::is_same_v<T, int32_t>) {
            return reader.GetInt32(key, out);
        } else if constexpr (std::is_same_v<T, uint32_t>) {
            return reader.GetUInt32(key, out);
        } else if constexpr (std::is_same_v<T, uint64_t>) {
            return reader.GetUInt64(key, out);
        } else {
            // Stops the build when a type without a reader method gets here, instead of letting it
            // fall into GetString.
            static_assert(std::is_same_v<T, std::string>);
            return reader.GetString(key, out);
        }
    };

    return std::visit(
        [&](auto member) -> bool {
            // A reference to the member itself, so an assignment below changes the record at once.
            auto& field = this->*member;
            using T = std::decay_t<decltype(field)>;
            if constexpr (std::is_same_v<T, opt_uint32_t> || std::is_same_v<T, opt_bool_t> ||
                          std::is_same_v<T, opt_int32_t>) {
                // Read into a plain value first; the optional is assigned only when the key
                // exists, so a 0 or false given in the file stays distinct from an option that was
                // not given.
                typename T::value_type value{};
                if (!read(value)) {
                    return false;
                }
                field = value;
                return found(value_text(value));
            } else if constexpr (std::is_same_v<T, uint32_set_t>) {
                std::string text;
                const bool present = read(text) && found(text);
                field = ParseList(text);
                return present;
            } else if constexpr (std::is_same_v<T, int64_vector_t>) {
                std::string text;
                if (!read(text)) {
                    return false;
                }
                // Logged before parsing, so the text given is on record even if parse_integer_list
                // raises.
                found(text);
                field = util::parse_integer_list(text, 0);
                return true;
            } else if constexpr (std::is_same_v<T, secret_t>) {
                std::string text;
                if (!read(text)) {
                    return false;
                }
                // A refused value leaves the field as it was, and the function still returns true
                // because the key was there.
                if (secret_trusted) {
                    field.assign(text.begin(), text.end());
                    // An empty text goes to the log helper in place of the secret, so no log form
                    // can print it.
                    found(std::string());
                } else {
                    general().warning(
                        "Option '%1' is ignored: %2 must be owned by root and unreadable by group and "
                        "others.",
                        std::string(row.key), path);
                }
                // The text was read into an ordinary string, whose storage is not wiped on
                // release, so it is overwritten by hand. Taking &text[0] is valid for an empty
                // string too.
                util::secure_zero(&text[0], text.size());
                return true;
            } else if constexpr (std::is_same_v<T, int32_t>) {
                if (row.rule.kind == rule_kind_t::endpoint_preference) {
                    uint32_t value = 0;
                    const bool present = read(value) && found(value_text(value));
                    // Only 1 and 2 are kept. A 7 in the file is logged as 7 and stored as 0.
                    field = value == 1 || value == 2 ? static_cast<int32_t>(value) : 0;
                    return present;
                }
                if (!read(field)) {
                    return false;
                }
                // Logged before the rules below run, so the line shows the number from the file:
                // with a minimum of 10, a 3 is logged as 3 and stored as 10.
                found(value_text(field));
                if (row.rule.kind == rule_kind_t::raise_to && field < row.rule.minimum) {
                    field = row.rule.minimum;
                } else if (row.rule.kind == rule_kind_t::alias_times_1024) {
                    // Multiplied as unsigned because signed overflow is undefined behaviour, while
                    // the unsigned product wraps.
                    field = static_cast<int32_t>(static_cast<uint32_t>(field) * 1024u);
                }
                return true;
            } else if constexpr (std::is_same_v<T, uint32_t>) {
                // Kept both as the upper bound for split_threshold and as the value to return to.
                // It is whatever the field held when this row started, which after an earlier load
                // may differ from the compiled-in default.
                const uint32_t before = field;
                const bool present = read(field) && found(value_text(field));
                // Accepts 256 up to the previous value, so the file can lower this threshold but
                // not raise it. If the field held 4096, then 512 is kept, while 100 and 8192 bring
                // the warning and 4096 again.
                if (row.rule.kind == rule_kind_t::split_threshold && (field < 256 || field > before)) {
                    general().warning(
                        "Invalid registry option value CloudStgCompressionSplitThreshold: %1. Default value "
                        "will be "
                        "used.",
                        value_text(field));
                    field = before;
                }
                return present;
            } else if constexpr (std::is_same_v<T, std::string>) {
                if (!read(field)) {
                    return false;
                }
                found(value_text(field));
                if (row.rule.kind == rule_kind_t::packet_pool_limits) {
                    // Caught here and not in LoadFrom, so a bad limits text costs only this option
                    // and the rows after it are still read.
                    try {
                        CheckPacketPoolLimits(field);
                    } catch (const exc::exc_base_t& e) {
                        general().warning(
                            "Invalid registry option value %1: %2. %3 Default value will be used.",
                            std::string(row.key), field, std::string(e.what()));
                        // Cleared only after the warning has quoted the refused text.
                        field.clear();
                    }
                }
                return true;
            } else {
                // The types left for this branch are bool and uint64_t, which have no rules.
                if (!read(field)) {
                    return false;
                }
                return found(value_text(field));
            }
        },
        row.field);
}

void CAgentOptions::CheckUnsupportedOptions(const CRegistryOptionsReader& reader) {
    for (const char* key : kUnsupportedKeys) {
        bool value = false;
        // Presence is what counts: a key set to false is reported just like one set to true.
        if (reader.GetBool(util::utf8_to_wide(key), value)) {
            general().message("Non-default option '%1': %2", std::string(key), value_text(value));
            general().message("Unsupported option will not take any effect: '%1'", std::string(key));
        }
    }
}

// Repeated numbers collapse in the set, whichever way they are written: "10,0x0A,31" gives {10,
// 31}.
CAgentOptions::uint32_set_t CAgentOptions::ParseList(const std::string& text) {
    uint32_set_t result;
    if (text.empty()) {
        return result;
    }
    std::vector<std::string> items;
    util::str_split(text, ",", items, true);
    for (const std::string& item : items) {
        // The stream reading leaves the target alone when there is nothing to read, stores 0 when
        // the text is no number and the limit when it is out of range.
        uint32_t value = 0xFFFFFFFFu;
        // A fresh stream for each item, so neither the failed state nor the hexadecimal mode of
        // one item carries over to the next.
        std::istringstream in;
        if (util::str_has_affix_nocase(item, "0x", false)) {
            // The prefix has been matched, so the item has at least two characters and substr(2)
            // cannot raise; "0x" alone leaves an empty text.
            in.str(item.substr(2));
            in >> std::hex >> value;
        } else {
            in.str(item);
            in >> value;
        }
        result.insert(value);
    }
    return result;
}

uint32_t CAgentOptions::GetMtaThreadMaxIdleMs() const {
    const int32_t days = MtaThreadMaxIdleDays_;
    // 24 days are 24 * 86400000 = 2073600000 ms, which still fits a signed 32-bit number (at most
    // 2147483647); 25 days would give 2160000000 and no longer fit.
    if (days > 24) {
        general().warning("MtaThreadMaxIdleDays cannot be bigger then %1. MtaThreadMaxIdleDays value: %2",
                          std::string("24"), value_text(days));
        return 2073600000u;
    }
    return static_cast<uint32_t>(days) * 86400000u;
}

std::wstring CAgentOptions::GetTempFolderOverride() const {
    return util::utf8_to_wide(TempFolderOverride_);
}

std::wstring CAgentOptions::GetTempDirectory() const {
    return util::fs_get_temp_dir();
}

// Logs the request, finds the row by name, converts the text according to the field's type, then
// writes the row's own line. A conversion that raises leaves after the first message, so the log
// then shows the request without a result line.
void CAgentOptions::SetOption(const std::string& name, const std::string& value) {
    // Asked before the first message, because that message quotes the value even for names that
    // turn out to be unknown.
    const bool secret = IsSecretOption(name);
    general().message("Defined non-default option value : option '%1', value '%2'.", name,
                      secret ? masked(value) : value);
    for (const set_row_t& row : set_rows()) {
        if (!util::str_equal_nocase(name, row.key)) {
            continue;
        }
        // Filled by the visitor for the stored and state lines, which are written after it
        // returns.
        std::string stored;
        bool state = false;
        std::visit(
            [&](auto member) {
                auto& field = this->*member;
                using T = std::decay_t<decltype(field)>;
                if constexpr (std::is_same_v<T, bool>) {
                    // The parse finishes before the assignment, so a refused word leaves the field
                    // at its old value.
                    field = parse_option_bool(value);
                    state = field;
                } else if constexpr (std::is_same_v<T, int32_t>) {
                    int32_t converted = static_cast<int32_t>(util::str_to_long(value));
                    if (row.conversion == conversion_t::long_times_1024) {
                        // Turns gigabytes into megabytes: StgOversizeGbLimit given as "2" stores
                        // 2048, and its line reports 2048 MiB.
                        converted = static_cast<int32_t>(static_cast<uint32_t>(converted) * 1024u);
                    }
                    field = converted;
                } else if constexpr (std::is_same_v<T, uint32_t>) {
                    field = util::from_string<unsigned int>(value);
                } else if constexpr (std::is_same_v<T, uint64_t>) {
                    field = row.conversion == conversion_t::ullong
                                ? util::str_to_ullong(value)
                                : util::from_string<unsigned long long>(value);
                } else if constexpr (std::is_same_v<T, secret_t>) {
                    // Copies straight into the wiping storage, without an extra string in between.
                    field.assign(value.begin(), value.end());
                } else {
                    field = value;
                }
                // Secrets and texts leave stored empty, so their rows have to use the value or
                // masked line, not stored.
                if constexpr (!std::is_same_v<T, secret_t> && !std::is_same_v<T, std::string>) {
                    stored = value_text(field);
                }
            },
            row.field);
        switch (row.line_kind) {
            case set_line_t::none:
                break;
            case set_line_t::fixed:
                general().message(std::string(row.line));
                break;
            // Shows the text as the caller gave it: a boolean set with "yes" is logged as "yes",
            // not as "1".
            case set_line_t::value:
                general().message(row.line, value);
                break;
            case set_line_t::stored:
                general().message(row.line, stored);
                break;
            // state is set only by the bool branch, so this kind belongs to boolean rows.
            case set_line_t::state:
                general().message(row.line, std::string(state ? "enabled" : "disabled"));
                break;
            case set_line_t::masked:
                general().message(row.line, masked(value));
                break;
        }
        // The first matching row ends the search, so the warning below is reached only when no key
        // matched.
        return;
    }
    general().warning("Unknown agent option: '%1'.", name);
}
