// plug_common::CPluginCommonConfig: the in-memory model of the plug-in configuration file
// kavor_config.xml. It loads every section once into its records (the central server, the
// agent, the repositories, the plug-in parameters, the CA verification), logs them, publishes
// the configured repositories, and writes single values back into the document; only Save and
// SaveAs reach the disk:
//
//   plug_common::CPluginCommonConfig config(L"/opt/kavor", true);   // writing mode
//   if (config.GetHqsServerParameters()->fingerprint.empty()) {
//       config.SetHqsFingerprint(thumbprint);
//       config.Save();
//   }
//
// In writing mode every missing section is created (and written by the first save) and every
// missing or unreadable value takes its default; in reading mode the server section and its host
// must exist (plugin_config_storage.h). A loader's failure gets its message line ("Failed to load
// backup server connection parameters", ...) and ends the construction.
//
// Secrets: the stored certificates, keys, passwords and the recovery token are protected texts
// (encrypted_string.h), decrypted with `encryptor` (the machine-key encryptor by default); they
// are never logged. The "ProxyConfig" password is read as plain text, as other programs write
// it; a protected text that decrypts is taken as its plain text.
//
// No lock: one thread at a time builds and uses a model. Log lines go to "plugin_common".
#pragma once

#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CommonLib/text/date_time_ex.h"
#include "CommonLib/text/guid.h"
#include "NetLib/netlib/ca_verification_parameters.h"
#include "plugin/config/agent_parameters.h"
#include "plugin/config/authentication_context.h"
#include "plugin/config/hqs_server.h"
#include "plugin/config/plugin_common_parameters.h"
#include "plugin/config/plugin_config_storage.h"
#include "plugin/config/plugin_default_values_manager.h"
#include "plugin/config/repository_parameters.h"
#include "plugin/secrets/encrypted_string.h"

namespace plug_common {

// A certificate and its private key in their stored form (protected texts).
struct AuthenticationContextText {
    std::string certificate;
    std::string privateKey;
};

class CPluginCommonConfig {
public:
    // Builds the defaults manager on `configDirectory` and the storage on its
    // "kavor_config.xml", then loads the server (with the CA verification first), agent,
    // repository and plug-in records, logs them and publishes the repositories. Throws when any
    // step fails. `lock`: the file's inter-process lock (the plug-in lock directory by default);
    // `encryptor`: the machine-key encryptor by default.
    CPluginCommonConfig(const std::wstring& configDirectory, bool writingMode,
                        boost::shared_ptr<IDefaultValuesProvider> provider = nullptr,
                        config_lock_t lock = config_lock_t(),
                        CEncryptedString::encryptor_ptr_t encryptor = nullptr);
    CPluginCommonConfig(const CPluginCommonConfig&) = delete;
    CPluginCommonConfig& operator=(const CPluginCommonConfig&) = delete;

    // "configurationTimeoutSec" of "PluginParameters", read from the document on each call
    // (default 60). A failure gets the message line "Failed to get configuration timeout value
    // from configuration file".
    virtual int GetConfigurationTimeout();

    // The loaded records; the shared ones are the records themselves, so later setters show.
    boost::shared_ptr<CHqsServer::Parameters> GetHqsServerParameters() const { return serverParameters_; }
    guid::guid_t GetHqsId() const { return serverParameters_->id; }
    std::string GetHqsHostName() const { return serverParameters_->hostName; }
    boost::shared_ptr<CAgentParameters> GetAgentParameters() const { return agentParameters_; }
    std::string GetAgentPath() const { return agentParameters_->GetAgentPath(); }
    int GetAgentPriority() const { return agentParameters_->GetAgentPriority(); }
    uint64_t GetQueueSize() const { return agentParameters_->GetQueueSize(); }
    uint64_t GetQueueBlockSize() const { return agentParameters_->GetQueueBlockSize(); }
    BackupJobCompression::type GetCompression() const { return agentParameters_->GetCompression(); }
    uint32_t GetTransportConnectionCount() const { return agentParameters_->GetTransportConnectionCount(); }
    int GetDefaultAgentPriority() const { return defaults_->GetDefaultAgentPriority(); }
    boost::shared_ptr<CPluginCommonParameters> GetPluginCommonParameters() const { return pluginParameters_; }
    bool GetUseFqdnInServerName() const { return pluginParameters_->GetUseFqdnInServerName(); }
    std::string GetCustomServerName() const { return pluginParameters_->GetCustomServerName(); }
    uint32_t GetBlockAlignSize() const { return pluginParameters_->GetBlockAlignSize(); }
    uint32_t GetCheckpointCreationPeriodSeconds() const {
        return pluginParameters_->GetCheckpointCreationPeriodSeconds();
    }
    uint32_t GetMapBackupTimeoutSec() const { return pluginParameters_->GetMapBackupTimeoutSec(); }
    uint32_t GetUnusedResourceTtlSec() const { return pluginParameters_->GetUnusedResourceTtlSec(); }
    uint32_t GetRepositoryFreeSpacePercentWarning() const {
        return pluginParameters_->GetRepositoryFreeSpacePercentWarning();
    }
    guid::guid_t GetBackupForRestoreId() const { return pluginParameters_->GetBackupForRestoreId(); }
    CDateTimeEx GetBackupForRestoreIdValidUntil() const {
        return pluginParameters_->GetBackupForRestoreIdValidUntil();
    }
    guid::guid_t GetSystemUuid() const { return pluginParameters_->GetSystemUuid(); }
    bool GetHqsProgressUpdateEnabled() const { return pluginParameters_->GetHqsProgressUpdateEnabled(); }
    uint32_t GetHqsRegularProgressUpdateRateSec() const {
        return pluginParameters_->GetHqsRegularProgressUpdateRateSec();
    }
    uint32_t GetHqsProgressUpdateRateSlowdownTimeSec() const {
        return pluginParameters_->GetHqsProgressUpdateRateSlowdownTimeSec();
    }
    uint32_t GetHqsRapidProgressUpdateRateSec() const {
        return pluginParameters_->GetHqsRapidProgressUpdateRateSec();
    }
    bool GetFipsModeEnabled() const { return pluginParameters_->GetFipsModeEnabled(); }
    bool GetIgnoreHqsNetworkRules() const { return pluginParameters_->GetIgnoreHqsNetworkRules(); }
    bool GetDbPluginFullPointCheck() const { return pluginParameters_->GetDbPluginFullPointCheck(); }
    // The first configured repository (CRepositoryParameters::GetFirstRepositoryId).
    guid::guid_t GetRepositoryId() const { return repositoryParameters_->GetFirstRepositoryId(); }
    std::vector<SRepositoryRecord> GetRepositories() const {
        return repositoryParameters_->GetRepositories();
    }
    boost::shared_ptr<CCAVerificationParameters> GetCaVerificationParameters() const {
        return caVerificationParameters_;
    }
    std::wstring GetConfigFilePath() const { return defaults_->GetConfigFilePath(); }
    std::string GetConfigFilePathUtf8() const;

    // Setters of the document ("mode section": created when missing in writing mode only). Those
    // with a failure text rethrow any failure with it as a message line.
    void SetHqsHostName(const std::string& host);  // "Failed set host parameter."
    void SetHqsPort(int port);                     // "Failed set port parameter."
    void SetHqsCredentials(const std::string& domain, const std::string& user,
                           const CEncryptedString& password);  // "Failed set credentials parameters."
    void SetHqsName(const std::string& name);                  // "Failed to set HQS name parameter"
    void SetHqsId(const guid::guid_t& id);                     // "Failed to set HQS id parameter"; no braces
    // Also the record's fingerprint.
    void SetHqsFingerprint(const std::string& fingerprint);
    void SetHqsRecoveryCredentials(const std::string& domain, const std::string& user,
                                   const CEncryptedString& password);  // "Failed set credentials parameters."
    // The token encrypted with the machine key. "Failed set recovery token".
    void SetRecoveryToken(const std::string& plainToken);
    // The identifier and the latest valid-until time / the given one (UTC, "%Y-%m-%d %H:%M:%S").
    void SetBackupForRestoreId(const guid::guid_t& id);
    void SetBackupForRestoreId(const guid::guid_t& id, const CDateTimeEx& validUntil);
    void SetBackupExpiredTimeDays(int days);  // "Failed to set expiration time parameter on backup"
    void SetCertificate(const std::string& storedCertificate);  // "Failed to set certificate parameter"
    void SetAuthenticationContext(const AuthenticationContextText& context);  // the same text
    // Replaces the section; "Failed to set entity specific certificates".
    void SetEntitySpecificCertificates(const std::map<std::string, AuthenticationContextText>& contexts);
    // Replaces the "Repository" items; "Failed set repository parameters.".
    void SetRepositories(const std::vector<SRepositoryRecord>& repositories);
    // The record and "agentPriority" of "AgentParams"; the default (10) removes the attribute.
    void SetAgentPriority(int priority);
    void ResetAgentPriority();
    // The record and "compression"; the default ("Lz4") removes the attribute; a value without a
    // name fails (CompressionTypeToString).
    void SetCompression(BackupJobCompression::type compression);
    void ResetCompression();
    // The record and "preferredNetworks", the texts joined by ",".
    void SetPreferredNetworks(const std::vector<PreferredNetwork>& networks);

    void RemoveBackupForRestoreParams();
    void RemoveEntitySpecificCertificates();
    void RemoveCertificate();
    void RemoveHqsId();

    // The whole document to the configuration file / to `path` (plugin_config_storage.h).
    void Save();
    void SaveAs(const std::wstring& path);

    // The server, agent, repository and plug-in loaders; each does nothing when its record
    // exists, so on a constructed model nothing happens.
    void LoadAll();

private:
    void LoadCaVerificationParameters();
    void LoadHqsServerParameters();
    void LoadAgentParameters();
    void LoadRepositoryParameters();
    void LoadPluginParameters();
    void LogConfiguration();
    void PublishConfiguredRepositories();

    boost::shared_ptr<CPluginConfigStorage> storage_;
    boost::shared_ptr<CPluginDefaultValuesManager> defaults_;
    boost::shared_ptr<CAgentParameters> agentParameters_;
    boost::shared_ptr<CHqsServer::Parameters> serverParameters_;
    boost::shared_ptr<CPluginCommonParameters> pluginParameters_;
    boost::shared_ptr<CRepositoryParameters> repositoryParameters_;
    boost::shared_ptr<CCAVerificationParameters> caVerificationParameters_;
    CEncryptedString::encryptor_ptr_t encryptor_;
};

}  // namespace plug_common
