#include "plugin/client/session_info.h"

#include <algorithm>
#include <sstream>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/streams/xml_attributes.h"
#include "CommonLib/streams/xml_document.h"
#include "CommonLib/streams/xml_tree.h"
#include "plugin/plugin_version.h"

namespace plug_common {

std::string SProductInfo::ToXml() const {
    try {
        CXmlDocument document;
        const xmlpp::CXmlNode root = document.CreateRootNode("LinuxBackupProductInfo");
        xmlpp::SetGuidAttribute(root, "ProductId", productId);
        xmlpp::SetAttribute(root, "Version", version);
        xmlpp::SetAttribute(root, "VersionFlags", std::to_string(versionFlags));
        xmlpp::SetBoolAttribute(root, "UseUserNameInRepositoryFolder", useUserNameInRepositoryFolder);
        xmlpp::SetBoolAttribute(root, "isDbPlugin", true);
        const xmlpp::CXmlNode capabilities = xmlpp::CreateChildElement(root, "Capabilities");
        xmlpp::SetBoolAttribute(capabilities, "isSupportKelm", isSupportKelm);
        xmlpp::SetBoolAttribute(capabilities, "isSupportQel2", isSupportQel2);
        xmlpp::SetBoolAttribute(capabilities, "advTaskSessLog", advTaskSessLog);
        xmlpp::SetBoolAttribute(capabilities, "isLegacyJobNaming", false);
        xmlpp::SetBoolAttribute(capabilities, "isServerTooBusySupported", isServerTooBusySupported);
        xmlpp::SetBoolAttribute(capabilities, "disableAutoCreateParentBObject", true);
        xmlpp::SetBoolAttribute(capabilities, "isStgV12Supported", isStgV12Supported);
        xmlpp::SetBoolAttribute(capabilities, "isStgV13Supported", isStgV13Supported);
        xmlpp::SetBoolAttribute(capabilities, "isAgentTlsSupported", isAgentTlsSupported);
        return document.Serialize(false);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to serialize product info.", e);
    }
}

CProductInfoHolder& CProductInfoHolder::Instance() {
    static CProductInfoHolder holder;
    return holder;
}

CProductInfoHolder::CProductInfoHolder() : set_(true) {
    info_.productId = guid::guid_t("E37DE587-665F-486A-8E6F-230877FA0E8C");
    info_.version = GetPluginVersionText();
    info_.productName = GetDatabasePluginProductName();
}

SProductInfo CProductInfoHolder::Get() const {
    CheckAvailable();
    return info_;
}

bool CProductInfoHolder::CheckAvailable() const {
    if (!set_) {
        throw exc::runtime_exc_t("No product info is available.");
    }
    return true;
}

void CProductInfoHolder::Set(const SProductInfo& info) {
    info_ = info;
    set_ = true;
}

std::string SPlatformInfo::ToXml() const {
    try {
        CXmlDocument document;
        const xmlpp::CXmlNode root = document.CreateRootNode("PlatformInfo");
        xmlpp::SetGuidAttribute(root, "PlatformId", platformId);
        xmlpp::SetAttribute(root, "ShortDisplayName", shortDisplayName);
        std::ostringstream type;
        type << platformType;
        xmlpp::SetAttribute(root, "EPlatform", type.str());
        return document.Serialize(false);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to serialize platform information.", e);
    }
}

CPlatformInfoHolder& CPlatformInfoHolder::Instance() {
    static CPlatformInfoHolder holder;
    return holder;
}

SPlatformInfo CPlatformInfoHolder::Get() const {
    if (!set_) {
        throw exc::runtime_exc_t("No platform information.");
    }
    return info_;
}

void CPlatformInfoHolder::Set(const SPlatformInfo& info) {
    info_ = info;
    set_ = true;
}

std::string GetDatabasePluginProductName() {
    return "Kavor Plug-in for Databases";
}

std::string GetRecoveryMediaProductName() {
    return "Kavor Recovery Media";
}

const std::vector<std::string>& GetSupportedFileSystems() {
    static const std::vector<std::string> names = {"btrfs", "zfs"};
    return names;
}

bool IsUnsupportedFileSystem(const std::string& name) {
    const auto& names = GetSupportedFileSystems();
    return std::find(names.begin(), names.end(), name) == names.end();
}

}  // namespace plug_common
