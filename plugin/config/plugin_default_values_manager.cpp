/*
 * Works out the defaults that are not plain constants in the class, and the two paths, which are
 * joined once at construction and only copied out afterwards.
 */
#include "plugin/config/plugin_default_values_manager.h"

#include <utility>

#include <boost/filesystem/path.hpp>

#include "CommonLib/text/datetime/date_time.h"
#include "CommonLib/text/guid.h"
#include "plugin/config/backup_job_compression.h"

namespace plug_common {

CPluginDefaultValuesManager::CPluginDefaultValuesManager(const std::wstring& configDirectory,
                                                         boost::shared_ptr<IDefaultValuesProvider> provider)
    : provider_(std::move(provider)) {
    const boost::filesystem::path directory(configDirectory);
    agentPath_ = (directory / kAgentFileName).wstring();
    configFilePath_ = (directory / GetConfigFileName()).wstring();
}

std::string CPluginDefaultValuesManager::GetConfigFileName() {
    return "kavor_config.xml";
}

// Uses a default-constructed guid, not guid_t::Create, so the text is the same on every call.
std::string CPluginDefaultValuesManager::GetDefaultGuidText() {
    return guid::guid_t().ToAStringNoBraces();
}

std::string CPluginDefaultValuesManager::GetDefaultCompressionName() const {
    return CompressionTypeToString(BackupJobCompression::Lz4);
}

// The provider is asked on every call and nothing is cached, so the result can change between
// calls.
int CPluginDefaultValuesManager::GetDefaultStorageBackupSessionTtlSec() const {
    return provider_ ? provider_->GetStorageBackupSessionTtlSec() : 10;
}

// The text carries no zone, so whoever parses it must take it as UTC.
std::string CPluginDefaultValuesManager::GetDefaultBackupForRestoreIdValidUntil() const {
    // Printed from the raw seconds, so the local zone never shows.
    return datetime::CDateTime::MaxValue(true, false).ToString("%Y-%m-%d %H:%M:%S");
}

}  // namespace plug_common
