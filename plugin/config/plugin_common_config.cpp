/*
 * Builds the plug-in's typed settings from the configuration storage and writes changes back to
 * it. The constructor runs the loaders, which turn stored values, or defaults for absent ones,
 * into parameter objects; it then logs the result and publishes the repository ids for the
 * process. The setters work on the storage, a few of them also on the loaded object, and Save or
 * SaveAs passes the changes on to a file. A loader skips work whose result exists, so reading
 * changed settings again takes a new configuration object. The methods take no lock of their own;
 * callers order access from several threads.
 */
#include "plugin/config/plugin_common_config.h"

#include <exception>
#include <utility>

#include <boost/make_shared.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/base64.h"
#include "CommonLib/text/date_time.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/string_split.h"
#include "CommonLib/text/text_encoding.h"
#include "NetLib/netlib/plugin_common_section.h"
#include "plugin/config/configured_repository_list.h"
#include "plugin/config/plugin_manager_settings.h"
#include "plugin/config/recovery_token_accessor.h"
#include "plugin/secrets/plugin_data_encryptor.h"

namespace plug_common {

namespace {

// Shared by SetBackupForRestoreId, which writes the time, and LoadPluginParameters, which parses
// it, so files already written depend on it too. It carries whole seconds and no zone, which is
// why both sides have to agree on UTC.
const char* const kDateTimeFormat = "%Y-%m-%d %H:%M:%S";

// A text that can be shown as it is: valid UTF-8 without control characters.
bool IsPrintableText(const std::string& text) {
    // The unsigned type matters: the bytes of a multi-byte UTF-8 character are 0x80 or above, and
    // as signed char they would be negative and count as below 0x20. For example, 0xC3 is 195 here
    // but -61 as a signed char. Tabs and line breaks are rejected with the other control
    // characters.
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    try {
        // Called only for its failure: the converted text is dropped, and an exception means that
        // the bytes are not valid UTF-8.
        util::utf8_to_wide(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The proxy password as configured: other programs write it as plain text, so that is what a
// text normally is. A protected text is taken as its plain text when it decrypts with the
// machine key to printable text (the cipher carries no check value, so that keeps a plain
// password that merely looks like ciphertext as written).
std::string ReadProxyPassword(const std::string& text, const CEncryptedString::encryptor_ptr_t& encryptor) {
    if (text.empty()) {
        return text;
    }
    try {
        // A null encryptor stands for the machine key, so a configuration built without one can
        // still read a protected password.
        const CEncryptedString::encryptor_ptr_t cipher =
            encryptor ? encryptor : CPluginMachineKeyDataEncryptor::Instance();
        std::string plain = cipher->Decrypt(text);
        // An empty or unprintable result counts as a wrong guess and falls through to the text as
        // written. A plain password such as "secret" therefore comes back unchanged whether
        // Decrypt throws on it or yields unreadable bytes.
        if (!plain.empty() && IsPrintableText(plain)) {
            return plain;
        }
    } catch (const std::exception&) {
        // Not a protected text: the plain form.
    }
    return text;
}

boost::shared_ptr<std::vector<unsigned char>> DecodeProtectedBytes(
    const std::string& stored, const CEncryptedString::encryptor_ptr_t& encryptor) {
    // The stored text has two layers, base64 inside encryption, so decryption has to come first
    // and decoding second. The bytes go into a new vector owned by the returned pointer.
    CEncryptedString secret = CEncryptedString::FromEncrypted(stored, encryptor);
    const std::string plain = secret.Decrypt();
    auto bytes = boost::make_shared<std::vector<unsigned char>>();
    util::base64_decode(plain.data(), plain.size(), *bytes);
    return bytes;
}

// Takes a finished line; LogConfiguration passes an empty text to separate its blocks.
void Log(const std::string& text) {
    plugin_common_section().message(text);
}

// Chosen when a value follows the format, whose %1 marks the value's place. The callers here turn
// numbers and flags into text first, so they decide how these look in the log.
template <typename T>
void Log(const std::string& format, const T& value) {
    plugin_common_section().message(format, value);
}

}  // namespace

// The order of the steps follows from what each one needs. The encryptor is set first because the
// loaders read secrets with it, the defaults come next because they give the path the storage
// opens, and logging and publishing read what the loaders have built. An exception from any step
// leaves the constructor, so a caller never holds a partly loaded configuration, and the
// repository ids are published only after everything before has succeeded.
CPluginCommonConfig::CPluginCommonConfig(const std::wstring& configDirectory, bool writingMode,
                                         boost::shared_ptr<IDefaultValuesProvider> provider,
                                         config_lock_t lock, CEncryptedString::encryptor_ptr_t encryptor)
    : encryptor_(std::move(encryptor)) {
    defaults_ = boost::make_shared<CPluginDefaultValuesManager>(configDirectory, std::move(provider));
    storage_ = boost::make_shared<CPluginConfigStorage>(defaults_->GetConfigFilePath(), writingMode,
                                                        std::move(lock));
    LoadHqsServerParameters();
    LoadAgentParameters();
    LoadRepositoryParameters();
    LoadPluginParameters();
    LogConfiguration();
    PublishConfiguredRepositories();
}

// Reads the storage on each call instead of a loaded object, so a value changed in the storage is
// seen at once. An absent setting gives 60 seconds; this default stands here and not in the
// defaults manager.
int CPluginCommonConfig::GetConfigurationTimeout() {
    try {
        return storage_->GetSection("PluginParameters", true)->GetInt("configurationTimeoutSec", 60);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to get configuration timeout value from configuration file", e);
    }
}

std::string CPluginCommonConfig::GetConfigFilePathUtf8() const {
    return util::wide_to_utf8(defaults_->GetConfigFilePath());
}

// Each loader returns at once when its object exists. A call on a constructed configuration
// therefore keeps the loaded objects, together with the changes that setters have made in them.
void CPluginCommonConfig::LoadAll() {
    LoadHqsServerParameters();
    LoadAgentParameters();
    LoadRepositoryParameters();
    LoadPluginParameters();
}

void CPluginCommonConfig::LoadCaVerificationParameters() {
    // The pointer is assigned as the last step of the work below, so it stays null after a failure
    // and a later call tries again.
    if (caVerificationParameters_) {
        return;
    }
    try {
        const auto ca = storage_->GetSection("CAVerificationParameters", true);
        const int mode = ca->GetInt("CRLCheckMode", defaults_->GetDefaultCrlCheckMode());
        const int64_t liveTime = ca->GetInt("CRLLiveTimeHrs", defaults_->GetDefaultCrlLiveTimeHrs());
        std::vector<std::string> paths;
        // The paths keep the order in which the storage returns the entries; an entry without a
        // "value" contributes an empty string.
        for (const auto& item : storage_->GetEntries("AdditionalCertificatePaths", "Path", true)) {
            paths.push_back(item->GetString("value", std::string()));
        }
        const auto proxySection = storage_->GetSection("ProxyConfig", true);
        ProxyConfig proxy;
        proxy.endpoint = proxySection->GetString("endpoint", std::string());
        proxy.username = proxySection->GetString("username", std::string());
        // The proxy password may be plain text in the file. The backup server's passwords differ:
        // they go through FromEncrypted and have to be stored encrypted.
        proxy.password = ReadProxyPassword(proxySection->GetString("password", std::string()), encryptor_);
        caVerificationParameters_ = boost::make_shared<CCAVerificationParameters>(
            std::move(paths), static_cast<uint32_t>(mode), std::move(proxy), static_cast<uint64_t>(liveTime));
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to load CA verification parameters", e);
    }
}

void CPluginCommonConfig::LoadHqsServerParameters() {
    // Comes before the check and outside the try: the server record takes a pointer to the CA
    // parameters further down, and a failure to load them is reported with its own message instead
    // of the one about connection parameters.
    LoadCaVerificationParameters();
    if (serverParameters_) {
        return;
    }
    try {
        const auto modeSection = storage_->GetSection("HQSConnectionParams");
        const auto section = storage_->GetSection("HQSConnectionParams", true);
        const std::string host = modeSection->GetString("hqsHostName", std::string());
        const int port = section->GetInt("hqsPort", defaults_->GetDefaultHqsPort());

        auto server = boost::make_shared<CHqsServer::Parameters>();
        server->endpoint = io::net::CNetworkEndpoint(host, port);
        server->hostName = host;

        const std::string certificate =
            storage_->GetSection("Certificate", true)->GetString("certificate", "");
        const auto contextSection = storage_->GetSection("AuthenticationContext", true);
        const std::string contextCertificate = contextSection->GetString("certificate", "");
        const std::string contextKey = contextSection->GetString("privateKey", "");
        // One way of authenticating is chosen, the first that is present: the authentication
        // context with certificate and key, then the single certificate, then the user name. The
        // others stay empty in the record even when the file has them. For example, a file with
        // both a "Certificate" and an "hqsUser" gives a filled certificate and an empty userName,
        // and the log shows no user. A context with only one of its two parts is passed over.
        if (!contextCertificate.empty() && !contextKey.empty()) {
            server->defaultEntityContext =
                boost::make_shared<CAuthenticationContext>(contextCertificate, contextKey, encryptor_);
        } else if (!certificate.empty()) {
            server->certificate = DecodeProtectedBytes(certificate, encryptor_);
        } else if (!section->GetString("hqsUser", "").empty()) {
            server->userName = modeSection->GetString("hqsUser", "");
            server->domain = modeSection->GetString("hqsDomain", "");
            server->password =
                CEncryptedString::FromEncrypted(modeSection->GetString("hqsPassword", ""), encryptor_);
        }

        for (const auto& item :
             storage_->GetEntries("EntitySpecificCertificates", "EntitySpecificCertificate", true)) {
            const std::string name = item->GetString("name", "");
            const std::string itemCertificate = item->GetString("certificate", "");
            const std::string itemKey = item->GetString("privateKey", "");
            // An incomplete entry costs only itself: it is skipped with a warning, and the
            // connection parameters still load.
            if (name.empty() || itemCertificate.empty() || itemKey.empty()) {
                plugin_common_section().warning(format_message(
                    "Failed to load specific entity context: %1 with cert %2", name, itemCertificate));
                continue;
            }
            // The first entry of a name wins and later ones are dropped without a message. Names
            // are compared exactly, so "db" and "DB" are two contexts.
            if (server->entityContexts.count(name) == 0) {
                server->entityContexts[name] =
                    boost::make_shared<CAuthenticationContext>(itemCertificate, itemKey, encryptor_);
            }
        }

        server->useReconnectableConnection = section->GetBool(
            "useReconnectableHqsConnection", defaults_->GetDefaultUseReconnectableHqsConnection());
        server->connectionAttemptsCount =
            section->GetInt("hqsConnectionAttemptsCount", defaults_->GetDefaultHqsConnectionAttemptsCount());
        server->connectionTimeoutSec =
            section->GetInt("hqsConnectionTimeoutSec", defaults_->GetDefaultHqsConnectionTimeoutSec());
        // A negative time fails here ("bad numeric conversion: negative overflow").
        server->overallReconnectTimeoutSec = boost::numeric_cast<uint64_t>(section->GetInt(
            "hqsOverallReconnectTimeoutSec", defaults_->GetDefaultHqsOverallReconnectTimeoutSec()));
        server->reconnectAttemptIntervalSec = boost::numeric_cast<uint64_t>(section->GetInt(
            "hqsReconnectAttemptIntervalSec", defaults_->GetDefaultHqsReconnectAttemptIntervalSec()));

        // An absent id is replaced by the default guid text, so both cases pass through the same
        // conversion.
        server->id =
            guid::guid_t(section->GetString("hqsId", CPluginDefaultValuesManager::GetDefaultGuidText()));
        server->name = section->GetString("hqsName", "");
        server->fingerprint = section->GetString("hqsFingerprint", "");

        const auto recovery = storage_->GetSection("BackupForRestoreParams", true);
        const std::string token = recovery->GetString("recoveryToken", "");
        // A recovery token takes precedence over recovery credentials: once one is stored, the
        // user and password of the same section are not even read. The accessor is given the
        // fingerprint, so server->fingerprint has to be assigned before this point.
        if (!token.empty()) {
            auto accessor = boost::make_shared<CConfigRecoveryTokenAccessor>(
                server->fingerprint, CEncryptedString::FromEncrypted(token, encryptor_));
            server->recoveryAuthentication = boost::make_shared<CHqsBackupRecoveryAuthData>(accessor);
        } else {
            const std::string user = recovery->GetString("hqsRecoveryUser", "");
            const std::string domain = recovery->GetString("hqsRecoveryDomain", "");
            const std::string password = recovery->GetString("hqsRecoveryPassword", "");
            // User and password are both required, while the domain may be empty. If either is
            // missing, recoveryAuthentication stays null, and readers of the record have to expect
            // that.
            if (!user.empty() && !password.empty()) {
                server->recoveryAuthentication = boost::make_shared<CHqsBackupRecoveryAuthData>(
                    domain, user, CEncryptedString::FromEncrypted(password, encryptor_));
            }
        }
        server->caVerification = caVerificationParameters_;
        // Assigned last, so serverParameters_ never points to a half-filled record: after an
        // exception it is still null, and the next call starts over.
        serverParameters_ = server;
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to load backup server connection parameters", e);
    }
}

void CPluginCommonConfig::LoadAgentParameters() {
    if (agentParameters_) {
        return;
    }
    try {
        const auto section = storage_->GetSection("AgentParams", true);
        CAgentParameters::fields_t f;
        f.agentPath = section->GetString("agentPath", util::wide_to_utf8(defaults_->GetAgentPath()));
        f.agentPriority = section->GetInt("agentPriority", defaults_->GetDefaultAgentPriority());

        const std::string defaultName = defaults_->GetDefaultCompressionName();
        const std::string compression = section->GetString("compression", defaultName);
        // A bad name in the file is not fatal, because the default name takes its place. The
        // default itself has no such fallback: if it cannot be converted either, the exception
        // reaches the outer handler and loading fails.
        try {
            f.compression = CompressionTypeFromString(compression);
        } catch (const std::exception& e) {
            plugin_common_section().message("Invalid compression value: [%1]. Using default [%2]. %3",
                                            compression, defaultName, std::string(e.what()));
            f.compression = CompressionTypeFromString(defaultName);
        }
        const std::string traffic = section->GetString("trafficCompression", "");
        // Set after the fallback above, so traffic compression follows the compression really in
        // use. With "compression" as "Lz4" and "trafficCompression" absent or misspelt, both
        // become 5; with "Rle" for the traffic they are 5 and 1.
        f.trafficCompression = f.compression;
        if (!traffic.empty()) {
            try {
                f.trafficCompression = CompressionTypeFromString(traffic);
            } catch (const std::exception& e) {
                plugin_common_section().message(
                    "Invalid traffic compression value: [%1]. Using repository compression [%2]. %3", traffic,
                    CompressionTypeToString(f.compression), std::string(e.what()));
            }
        }

        f.calculateDigestsOnRepository = section->GetBool(
            "calculateDigestsOnRepository", defaults_->GetDefaultCalculateDigestsOnRepository());
        f.queueSize =
            static_cast<uint64_t>(int64_t(section->GetInt("queueSize", defaults_->GetDefaultQueueSize())));
        f.queueBlockSize = static_cast<uint64_t>(
            int64_t(section->GetInt("queueBlockSize", defaults_->GetDefaultQueueBlockSize())));
        f.transportConnectionCount = static_cast<uint32_t>(
            section->GetInt("transportConnectionCount", defaults_->GetDefaultTransportConnectionCount()));
        f.queueCreationTimeoutSec =
            section->GetInt("queueCreationTimeoutSec", defaults_->GetDefaultQueueCreationTimeoutSec());
        f.isReconnectEnabled =
            section->GetBool("isReconnectEnabled", defaults_->GetDefaultIsReconnectEnabled());
        f.reconnectAttemptIntervalSec = static_cast<uint32_t>(section->GetInt(
            "reconnectAttemptIntervalSec", defaults_->GetDefaultReconnectAttemptIntervalSec()));
        f.reconnectOverallTimeoutSec = static_cast<uint32_t>(
            section->GetInt("reconnectOverallTimeoutSec", defaults_->GetDefaultReconnectOverallTimeoutSec()));

        const std::string networks = section->GetString("preferredNetworks", "");
        if (!networks.empty()) {
            std::vector<std::string> pieces;
            util::str_split(networks, ",", pieces);
            for (const auto& piece : pieces) {
                // The try stands inside the loop so that a bad piece drops only itself. A
                // duplicate is thrown as the exception type caught below, so it ends in the same
                // log line as a piece that cannot be parsed. For example, "A,A,B" with valid
                // networks A and B keeps A and B and logs the second A.
                try {
                    const PreferredNetwork network = ParsePreferredNetwork(piece);
                    for (const auto& known : f.preferredNetworks) {
                        // Compares the parsed networks and not their texts, so two spellings that
                        // parse to equal values count as duplicates.
                        if (known == network) {
                            throw exc::runtime_exc_t(
                                format_message("Duplicate preffered network value %1", piece));
                        }
                    }
                    f.preferredNetworks.push_back(network);
                } catch (const exc::runtime_exc_t& e) {
                    plugin_common_section().message(
                        "Invalid network value: [%1], ignoring the value. Reason: %2", piece,
                        std::string(e.what()));
                }
            }
        }
        agentParameters_ = boost::make_shared<CAgentParameters>(std::move(f));
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to load agent parameters", e);
    }
}

void CPluginCommonConfig::LoadRepositoryParameters() {
    if (repositoryParameters_) {
        return;
    }
    try {
        std::vector<SRepositoryRecord> records;
        // The ids stay text here and are not checked; PublishConfiguredRepositories turns them
        // into guids. An entry without a name or an id is kept with an empty text, so there is one
        // record for each entry returned.
        for (const auto& item : storage_->GetEntries("RepositoryParams", "Repository", true)) {
            SRepositoryRecord record;
            record.name = util::utf8_to_wide(item->GetString("repositoryName", ""));
            record.id = util::utf8_to_wide(item->GetString("repositoryID", ""));
            records.push_back(std::move(record));
        }
        repositoryParameters_ = boost::make_shared<CRepositoryParameters>(std::move(records));
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to load repository parameters", e);
    }
}

void CPluginCommonConfig::LoadPluginParameters() {
    if (pluginParameters_) {
        return;
    }
    try {
        const auto s = storage_->GetSection("PluginParameters", true);
        const auto& d = *defaults_;
        // Reads through the signed GetInt and converts, since the fields it fills are unsigned. It
        // holds s by reference and is valid only inside this block.
        const auto u = [&s](const char* key, int def) { return static_cast<uint32_t>(s->GetInt(key, def)); };
        // Each field is read with its key and a matching default, so a file that lacks a setting
        // still loads. A new setting needs a field, a default and a read here, and a line in
        // LogConfiguration if it is to show in the log.
        CPluginCommonParameters::fields_t f;
        f.useFQDNInServerName = s->GetBool("useFQDNInServerName", d.GetDefaultUseFqdnInServerName());
        f.customServerName = s->GetString("customServerName", d.GetDefaultCustomServerName());
        f.pluginObjStorageBlockSize = u("pluginObjStorageBlockSize", d.GetDefaultPluginObjStorageBlockSize());
        f.pluginBlockSize = u("pluginBlockSize", d.GetDefaultPluginBlockSize());
        f.blockAlignSize = u("blockAlignSize", d.GetDefaultBlockAlignSize());
        f.checkpointCreationPeriodSeconds =
            u("checkpointCreationPeriodSeconds", d.GetDefaultCheckpointCreationPeriodSeconds());
        f.mapBackupTimeoutSec = u("mapBackupTimeoutSec", d.GetDefaultMapBackupTimeoutSec());
        f.unusedResourceTtlSec = u("unusedResourceTtlSec", d.GetDefaultUnusedResourceTtlSec());
        f.repositoryFreeSpacePercentWarning =
            u("repositoryFreeSpacePercentWarning", d.GetDefaultRepositoryFreeSpacePercentWarning());
        f.useAutoBackupResolution =
            s->GetBool("useAutoBackupResolution", d.GetDefaultUseAutoBackupResolution());
        f.backupSharedLockUnlockTimeoutSec =
            s->GetInt("backupSharedLockUnlockTimeoutSec", d.GetDefaultBackupSharedLockUnlockTimeoutSec());
        f.backupSharedLockTTLKeepAliveFraction = s->GetInt(
            "backupSharedLockTTLKeepAliveFraction", d.GetDefaultBackupSharedLockTtlKeepAliveFraction());
        f.backupExpiredTimeDays = s->GetInt("backupExpiredTimeDays", d.GetDefaultBackupExpiredTimeDays());
        f.systemUuid.FromAString(s->GetString("systemUuid", d.GetDefaultSystemUuid()));
        f.usePipesForBinaryData = s->GetBool("usePipesForBinaryData", d.GetDefaultUsePipesForBinaryData());
        f.pipesTimeoutMs = u("pipesTimeoutMs", d.GetDefaultPipesTimeoutMs());
        f.pipesDir = s->GetString("pipesDir", d.GetDefaultPipesDir());
        f.maxSessionLogLines = u("maxSessionLogLines", d.GetDefaultMaxSessionLogLines());
        f.hqsProgressUpdateEnabled =
            s->GetBool("hqsProgressUpdateEnabled", d.GetDefaultHqsProgressUpdateEnabled());
        f.enableRestoreProgress = s->GetBool("enableRestoreProgress", d.GetDefaultEnableRestoreProgress());
        f.hqsStatisticsUpdateEnabled =
            s->GetBool("hqsStatisticsUpdateEnabled", d.GetDefaultHqsStatisticsUpdateEnabled());
        f.hqsRapidProgressUpdateRateSec =
            u("hqsRapidProgressUpdateRateSec", d.GetDefaultHqsRapidProgressUpdateRateSec());
        f.hqsProgressUpdateRateSlowdownTimeSec =
            u("hqsProgressUpdateRateSlowdownTimeSec", d.GetDefaultHqsProgressUpdateRateSlowdownTimeSec());
        f.hqsRegularProgressUpdateRateSec =
            u("hqsRegularProgressUpdateRateSec", d.GetDefaultHqsRegularProgressUpdateRateSec());
        f.sessionFileStatisticsFinisherTtlSec = s->GetInt("sessionFileStatisticsFinisherTtlSec",
                                                          d.GetDefaultSessionFileStatisticsFinisherTtlSec());
        f.FipsModeEnabled = s->GetBool("FipsModeEnabled", d.GetDefaultFipsModeEnabled());
        f.IgnoreHQSNetworkRules = s->GetBool("IgnoreHQSNetworkRules", d.GetDefaultIgnoreHqsNetworkRules());
        f.maxFibsInStorage = s->GetInt("maxFibsInStorage", d.GetDefaultMaxFibsInStorage());
        f.DbPluginFullPointCheck = s->GetBool("DbPluginFullPointCheck", d.GetDefaultDbPluginFullPointCheck());
        f.TCPServerShutdownDelaySec =
            s->GetInt("TCPServerShutdownDelaySec", d.GetDefaultTcpServerShutdownDelaySec());
        f.hqsResourceWaitTtlSec = s->GetInt("hqsResourceWaitTtlSec", d.GetDefaultHqsResourceWaitTtlSec());
        f.storageBackupSessionTtlSec =
            s->GetInt("storageBackupSessionTtlSec", d.GetDefaultStorageBackupSessionTtlSec());
        f.PublicCloudInfoValidityTimeoutSec =
            s->GetInt("PublicCloudInfoValidityTimeoutSec", d.GetDefaultPublicCloudInfoValidityTimeoutSec());
        f.TreatDbosDirectModeUnsupportedMessageAsWarning =
            s->GetBool("TreatDbosDirectModeUnsupportedMessageAsWarning",
                       d.GetDefaultTreatDbosDirectModeUnsupportedMessageAsWarning());

        // The two values read here live in another section than the rest but end up in the same
        // object. The section also holds the recovery token and credentials that
        // LoadHqsServerParameters reads.
        const auto recovery = storage_->GetSection("BackupForRestoreParams", true);
        f.backupForRestoreId.FromAString(
            recovery->GetString("backupForRestoreId", d.GetDefaultBackupForRestoreId()));
        // The default passes through the same parser as a stored value, so it has to be in
        // kDateTimeFormat too.
        const std::string validUntil =
            recovery->GetString("backupForRestoreIdValidUntil", d.GetDefaultBackupForRestoreIdValidUntil());
        // The text names no zone and has to be marked as UTC, which is how SetBackupForRestoreId
        // writes it. A limit of 14:00 in a zone two hours ahead of UTC is stored as 12:00 and read
        // as 12:00 UTC; taken as local time it would fall two hours early.
        f.backupForRestoreIdValidUntil =
            CDateTimeEx(util::CDateTime::Parse(validUntil, kDateTimeFormat), CDateTimeEx::time_kind_t::kUtc);
        pluginParameters_ = boost::make_shared<CPluginCommonParameters>(std::move(f));
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to load plug-in parameters", e);
    }
}

// Dereferences the five loaded objects without a check, so it may run only after all loaders have
// succeeded. It prints what was loaded and not what the file says: defaults are filled in, and
// invalid compression names are already replaced.
void CPluginCommonConfig::LogConfiguration() {
    try {
        const auto& s = *serverParameters_;
        Log("HQSConnectionParams: ");
        Log(" hqsHostName: %1", s.endpoint.GetHost());
        Log(" hqsPort: %1", std::to_string(s.endpoint.GetPort()));
        Log(" hqsUser: %1", s.userName);
        Log(" hqsDomain: %1", s.domain);
        Log(" hqsId: %1", s.id.ToAString());
        Log(" hqsName: %1", s.name);
        Log(" useReconnectableHqsConnection: %1", std::to_string(int(s.useReconnectableConnection)));
        Log(" hqsConnectionAttempsCount: %1", std::to_string(s.connectionAttemptsCount));
        Log(" hqsConnectionTimeoutSec: %1", std::to_string(static_cast<unsigned>(s.connectionTimeoutSec)));
        Log(" hqsOverallReconnectTimeoutSec: %1", std::to_string(s.overallReconnectTimeoutSec));
        Log(" hqsReconnectAttemptIntervalSec: %1", std::to_string(s.reconnectAttemptIntervalSec));
        Log("");

        const auto& a = *agentParameters_;
        Log("AgentParams: ");
        Log(" agentPath: %1", a.GetAgentPath());
        Log(" agentPriority: %1", std::to_string(a.GetAgentPriority()));
        // Converted back from the type to its one official name, so a file that says "ZlibLow" is
        // logged as "Zstd3".
        Log(" compression: %1", CompressionTypeToString(a.GetCompression()));
        Log(" trafficCompression: %1", CompressionTypeToString(a.GetTrafficCompression()));
        Log(" calculateDigestsOnRepository: %1", util::bool_to_string(a.GetCalculateDigestsOnRepository()));
        Log(" queueSize: %1", std::to_string(a.GetQueueSize()));
        Log(" queueBlockSize: %1", std::to_string(a.GetQueueBlockSize()));
        Log(" transportConnectionCount: %1", std::to_string(a.GetTransportConnectionCount()));
        Log(" queueCreationTimeoutSec: %1", std::to_string(a.GetQueueCreationTimeoutSec()));
        Log(" isReconnectEnabled: %1", util::bool_to_string(a.IsReconnectEnabled()));
        Log(" reconnectAttemptIntervalSec: %1", std::to_string(a.GetReconnectAttemptIntervalSec()));
        Log(" reconnectOverallTimeoutSec: %1", std::to_string(a.GetReconnectOverallTimeoutSec()));
        Log(" prefferedNetworks: ");
        for (const auto& network : a.GetPreferredNetworks()) {
            Log("  %1", PreferredNetworkToString(network));
        }
        Log("");

        Log("RepositoryParams: ");
        for (const auto& repository : repositoryParameters_->GetRepositories()) {
            Log(" Repository:");
            Log("  repositoryID: %1", util::wide_to_utf8(repository.id));
            Log("  repositoryName: %1", util::wide_to_utf8(repository.name));
        }
        Log("");

        const auto& p = *pluginParameters_;
        // Prints 1 or 0, whereas the flags of the agent block go through util::bool_to_string;
        // whoever searches the log has to allow for both forms.
        const auto flag = [](bool value) { return std::to_string(int(value)); };
        Log("PluginParameters: ");
        Log(" useFQDNInServerName: %1", flag(p.GetUseFqdnInServerName()));
        Log(" customServerName: %1", p.GetCustomServerName());
        Log(" pluginObjStorageBlockSize: %1", std::to_string(p.GetPluginObjStorageBlockSize()));
        Log(" pluginBlockSize: %1", std::to_string(p.GetPluginBlockSize()));
        Log(" blockAlignSize: %1", std::to_string(p.GetBlockAlignSize()));
        Log(" checkpointCreationPeriodSeconds: %1", std::to_string(p.GetCheckpointCreationPeriodSeconds()));
        Log(" mapBackupTimeoutSec: %1", std::to_string(p.GetMapBackupTimeoutSec()));
        Log(" repositoryFreeSpacePercentWarning: %1",
            std::to_string(p.GetRepositoryFreeSpacePercentWarning()));
        Log(" unusedResourceTtlSec: %1", std::to_string(p.GetUnusedResourceTtlSec()));
        Log(" useAutoBackupResolution: %1", flag(p.GetUseAutoBackupResolution()));
        Log(" backupExpiredTimeDays: %1", std::to_string(p.GetBackupExpiredTimeDays()));
        Log(" backupForRestoreId: %1", p.GetBackupForRestoreId().ToAString());
        Log(" usePipesForBinaryData: %1", flag(p.GetUsePipesForBinaryData()));
        Log(" pipesTimeoutMs: %1", std::to_string(p.GetPipesTimeoutMs()));
        Log(" pipesDir: %1", p.GetPipesDir());
        Log(" maxSessionLogLines: %1", std::to_string(p.GetMaxSessionLogLines()));
        Log(" hqsProgressUpdateEnabled: %1", flag(p.GetHqsProgressUpdateEnabled()));
        Log(" enableRestoreProgress: %1", flag(p.GetEnableRestoreProgress()));
        Log(" hqsStatisticsUpdateEnabled: %1", flag(p.GetHqsStatisticsUpdateEnabled()));
        Log(" hqsRapidProgressUpdateRateSec: %1", std::to_string(p.GetHqsRapidProgressUpdateRateSec()));
        Log(" hqsProgressUpdateRateSlowdownTimeSec: %1",
            std::to_string(p.GetHqsProgressUpdateRateSlowdownTimeSec()));
        Log(" hqsRegularProgressUpdateRateSec: %1", std::to_string(p.GetHqsRegularProgressUpdateRateSec()));
        Log(" storageBackupSessionTtlSec: %1", std::to_string(p.GetStorageBackupSessionTtlSec()));
        Log(" sessionFileStatisticsFinisherTtlSec: %1",
            std::to_string(p.GetSessionFileStatisticsFinisherTtlSec()));
        Log(" FipsModeEnabled: %1", flag(p.GetFipsModeEnabled()));
        Log(" IgnoreHQSNetworkRules: %1", flag(p.GetIgnoreHqsNetworkRules()));
        Log(" maxFibsInStorage: %1", std::to_string(p.GetMaxFibsInStorage()));
        Log(" DbPluginFullPointCheck: %1", flag(p.GetDbPluginFullPointCheck()));
        // These two limits come from a separate process-wide object and not from
        // pluginParameters_, although they are printed in the same block.
        const PluginManagerSettings& manager = PluginManagerSettings::Instance();
        Log(" maxLogsCount: %1", std::to_string(static_cast<int>(manager.GetMaxLogsCount())));
        Log(" maxLogSize : %1", std::to_string(static_cast<int>(manager.GetMaxLogSize())));
        Log("");

        const auto& ca = *caVerificationParameters_;
        Log("CAVerificationParameters:");
        Log(" CRLCheckMode: %1", CrlCheckModeToString(ca.GetCrlCheckMode()));
        Log(" CRLLiveTime: %1", std::to_string(ca.GetCrlLiveTimeHrs()));
        Log(" Proxy Settings");
        Log("  Endpoint: %1", ca.GetProxyConfig().endpoint);
        Log("  Username: %1", ca.GetProxyConfig().username);
        // A fixed text, printed even when no password is configured, so the line does not tell
        // whether one is set.
        Log("  Password: %1", std::string("****"));
        Log(" Additional certificate paths:");
        for (const auto& path : ca.GetAdditionalCertificatePaths()) {
            Log("  Path: %1", path);
        }
        Log("");
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to save configuration file value", e);
    }
}

// Only the first publication in the process counts. If one configuration lists repositories A and
// B and a second object is then built from a file that lists C, Contains still answers for A and B
// only. An empty list is published as well, after which Contains returns false instead of
// throwing.
void CPluginCommonConfig::PublishConfiguredRepositories() {
    std::vector<guid::guid_t> ids;
    for (const auto& repository : repositoryParameters_->GetRepositories()) {
        guid::guid_t id;
        id.FromWString(repository.id);
        ids.push_back(id);
    }
    ConfiguredRepositoryList::Instance().Initialize(ids);
}

// Changes only the storage: serverParameters_, with the endpoint built at load time, keeps the old
// host. The setters for port, credentials, name and id below work the same way.
void CPluginCommonConfig::SetHqsHostName(const std::string& host) {
    try {
        storage_->GetSection("HQSConnectionParams")->SetString("hqsHostName", host);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed set host parameter.", e);
    }
}

void CPluginCommonConfig::SetHqsPort(int port) {
    try {
        storage_->GetSection("HQSConnectionParams")->SetInt("hqsPort", port);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed set port parameter.", e);
    }
}

void CPluginCommonConfig::SetHqsCredentials(const std::string& domain, const std::string& user,
                                            const CEncryptedString& password) {
    try {
        const auto section = storage_->GetSection("HQSConnectionParams");
        section->SetString("hqsUser", user);
        section->SetString("hqsDomain", domain);
        // The encrypted text is stored as it stands, so it has to be readable with encryptor_,
        // which LoadHqsServerParameters passes to FromEncrypted for this setting. The credentials
        // take effect on a load only when neither a complete authentication context nor a
        // certificate is stored.
        section->SetString("hqsPassword", password.GetEncryptedText());
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed set credentials parameters.", e);
    }
}

void CPluginCommonConfig::SetHqsName(const std::string& name) {
    try {
        storage_->GetSection("HQSConnectionParams")->SetString("hqsName", name);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to set HQS name parameter", e);
    }
}

void CPluginCommonConfig::SetHqsId(const guid::guid_t& id) {
    try {
        // The id is written without braces, the same form that SetBackupForRestoreId uses for its
        // id.
        storage_->GetSection("HQSConnectionParams")->SetString("hqsId", id.ToAStringNoBraces());
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to set HQS id parameter", e);
    }
}

// Updates the loaded record as well, so code that reads it later sees the new fingerprint without
// a reload. The storage comes first: if that throws, the record keeps its old value.
void CPluginCommonConfig::SetHqsFingerprint(const std::string& fingerprint) {
    storage_->GetSection("HQSConnectionParams")->SetString("hqsFingerprint", fingerprint);
    serverParameters_->fingerprint = fingerprint;
}

// Stored beside the recovery token, which wins at load time: as long as "recoveryToken" is not
// empty, these credentials are ignored, so a switch to them also needs the token removed. The
// recoveryAuthentication of the loaded record does not change.
void CPluginCommonConfig::SetHqsRecoveryCredentials(const std::string& domain, const std::string& user,
                                                    const CEncryptedString& password) {
    try {
        const auto section = storage_->GetSection("BackupForRestoreParams");
        section->SetString("hqsRecoveryUser", user);
        section->SetString("hqsRecoveryDomain", domain);
        section->SetString("hqsRecoveryPassword", password.GetEncryptedText());
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed set credentials parameters.", e);
    }
}

// Unlike the password setters, this takes the secret in plain form and encrypts it here, with the
// same encryptor_ that is used when the token is read back.
void CPluginCommonConfig::SetRecoveryToken(const std::string& plainToken) {
    try {
        storage_->GetSection("BackupForRestoreParams")
            ->SetString("recoveryToken",
                        CEncryptedString::FromPlain(plainToken, encryptor_).GetEncryptedText());
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed set recovery token", e);
    }
}

void CPluginCommonConfig::SetBackupForRestoreId(const guid::guid_t& id) {
    const auto section = storage_->GetSection("BackupForRestoreParams");
    section->SetString("backupForRestoreId", id.ToAStringNoBraces());
    // The default limit is written together with the id, so a limit left over from an earlier id
    // cannot apply to the new one.
    section->SetString("backupForRestoreIdValidUntil", defaults_->GetDefaultBackupForRestoreIdValidUntil());
}

void CPluginCommonConfig::SetBackupForRestoreId(const guid::guid_t& id, const CDateTimeEx& validUntil) {
    const auto section = storage_->GetSection("BackupForRestoreParams");
    section->SetString("backupForRestoreId", id.ToAStringNoBraces());
    // Converted to UTC before formatting, because the loader reads the text as UTC whatever kind
    // of time the caller passed in.
    section->SetString("backupForRestoreIdValidUntil", validUntil.GetUtcTime().ToString(kDateTimeFormat));
}

// The loaded pluginParameters_ keeps its number of days; the new one counts for a configuration
// object loaded after the change is saved.
void CPluginCommonConfig::SetBackupExpiredTimeDays(int days) {
    try {
        storage_->GetSection("PluginParameters")->SetInt("backupExpiredTimeDays", days);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to set expiration time parameter on backup", e);
    }
}

// Expects the text in its stored form, encrypted base64, because DecodeProtectedBytes undoes both
// layers at load time. The certificate is used only when no complete authentication context is
// stored beside it.
void CPluginCommonConfig::SetCertificate(const std::string& storedCertificate) {
    try {
        storage_->GetSection("Certificate")->SetString("certificate", storedCertificate);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to set certificate parameter", e);
    }
}

// Both parts have to be non-empty to count: with one of them empty, LoadHqsServerParameters passes
// over the context and goes on to the certificate or the user. The texts are written unchanged, so
// they must already be in the form that CAuthenticationContext takes together with encryptor_.
void CPluginCommonConfig::SetAuthenticationContext(const AuthenticationContextText& context) {
    try {
        const auto section = storage_->GetSection("AuthenticationContext");
        section->SetString("certificate", context.certificate);
        section->SetString("privateKey", context.privateKey);
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to set certificate parameter", e);
    }
}

void CPluginCommonConfig::SetEntitySpecificCertificates(
    const std::map<std::string, AuthenticationContextText>& contexts) {
    try {
        // The whole section goes first, so contexts missing from the map do not linger in the
        // storage. The map's keys are unique, so the loader never has to choose between two
        // entries of one name. An entry with an empty name, certificate or key is written here but
        // skipped on loading.
        storage_->RemoveSection("EntitySpecificCertificates");
        const auto section = storage_->GetSection("EntitySpecificCertificates");
        for (const auto& entry : contexts) {
            const auto item = section->CreateChild("EntitySpecificCertificate");
            item->SetString("name", entry.first);
            item->SetString("certificate", entry.second.certificate);
            item->SetString("privateKey", entry.second.privateKey);
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed to set entity specific certificates", e);
    }
}

// Replaces the stored list and leaves repositoryParameters_ as loaded. The
// ConfiguredRepositoryList does not follow either, since it keeps its first contents for the life
// of the process.
void CPluginCommonConfig::SetRepositories(const std::vector<SRepositoryRecord>& repositories) {
    try {
        // Removes only the "Repository" children and not the section itself. Without this step the
        // new records would be added to the old ones.
        storage_->RemoveChildren("RepositoryParams", "Repository");
        const auto section = storage_->GetSection("RepositoryParams");
        for (const auto& repository : repositories) {
            const auto item = section->CreateChild("Repository");
            item->SetString("repositoryName", util::wide_to_utf8(repository.name));
            item->SetString("repositoryID", util::wide_to_utf8(repository.id));
        }
    } catch (const std::exception& e) {
        exc::rethrow_with_message("Failed set repository parameters.", e);
    }
}

// Changes the loaded value first and the storage second. A priority equal to the default is not
// written; its attribute is removed instead, so the file goes on following the default should that
// change. Supposing a default of 5, setting 7 writes 7, and setting 5 afterwards removes the
// attribute again.
void CPluginCommonConfig::SetAgentPriority(int priority) {
    agentParameters_->SetAgentPriority(priority);
    if (priority == defaults_->GetDefaultAgentPriority()) {
        ResetAgentPriority();
        return;
    }
    storage_->GetSection("AgentParams", true)->SetInt("agentPriority", priority);
}

void CPluginCommonConfig::ResetAgentPriority() {
    const auto section = storage_->GetSection("AgentParams", true);
    // The check limits RemoveAttribute to an attribute that is present and not empty. The loaded
    // agentParameters_ is not touched, so a direct call of this method leaves the priority in
    // memory as it was.
    if (!section->GetString("agentPriority", "").empty()) {
        section->RemoveAttribute("agentPriority");
    }
}

void CPluginCommonConfig::SetCompression(BackupJobCompression::type compression) {
    agentParameters_->SetCompression(compression);
    // Compares types and not names, so an alias counts as its type: with a default name of
    // "ZlibLow", Zstd3 (6) is the default and the attribute is removed. Any other type is written
    // by its official name, for instance "Lz4" for 5.
    if (compression == CompressionTypeFromString(defaults_->GetDefaultCompressionName())) {
        ResetCompression();
        return;
    }
    storage_->GetSection("AgentParams", true)->SetString("compression", CompressionTypeToString(compression));
}

// Relies on LoadAgentParameters, which takes the default name when the attribute is absent. A
// stored "trafficCompression" stays; without one, the traffic follows the default at the next load
// as well.
void CPluginCommonConfig::ResetCompression() {
    const auto section = storage_->GetSection("AgentParams", true);
    if (!section->GetString("compression", "").empty()) {
        section->RemoveAttribute("compression");
    }
}

// Joins with the comma at which LoadAgentParameters splits, so the text of a network must not
// contain one. An empty list writes an empty string, which loads as no preferred networks.
// Duplicates are written as given, and the next load drops them.
void CPluginCommonConfig::SetPreferredNetworks(const std::vector<PreferredNetwork>& networks) {
    agentParameters_->SetPreferredNetworks(networks);
    std::vector<std::string> texts;
    for (const auto& network : networks) {
        texts.push_back(PreferredNetworkToString(network));
    }
    storage_->GetSection("AgentParams", true)->SetString("preferredNetworks", util::str_join(texts, ","));
}

// Drops more than the id: the section also holds its time limit, the recovery token and the
// recovery credentials, so a later load finds no recovery authentication. The objects already
// loaded keep their values.
void CPluginCommonConfig::RemoveBackupForRestoreParams() {
    storage_->RemoveSection("BackupForRestoreParams");
}

// Removes all stored contexts at once; the entityContexts of the loaded record stay filled.
void CPluginCommonConfig::RemoveEntitySpecificCertificates() {
    storage_->RemoveSection("EntitySpecificCertificates");
}

// With the certificate gone, a later load falls back to the stored user, unless a complete
// authentication context takes precedence.
void CPluginCommonConfig::RemoveCertificate() {
    storage_->RemoveSection("Certificate");
}

// Removes the one attribute and not the section, which also holds the host, port, credentials and
// fingerprint. A later load then takes the default id.
void CPluginCommonConfig::RemoveHqsId() {
    storage_->GetSection("HQSConnectionParams")->RemoveAttribute("hqsId");
}

// The setters do not call this themselves, so a caller can make several changes and save them
// together, and has to call it for them to last.
void CPluginCommonConfig::Save() {
    storage_->Save();
}

// The path is converted because SaveTo is given UTF-8, while the callers of this class work with
// wide paths.
void CPluginCommonConfig::SaveAs(const std::wstring& path) {
    storage_->SaveTo(util::wide_to_utf8(path));
}

}  // namespace plug_common
