// What a session tells the central server about the client when it starts ("StartHqsSession"):
// the product information ("productInfo", plug_common::SProductInfo) and the platform
// information ("platformInfo", plug_common::SPlatformInfo), each held once per process:
//
//   plug_common::SProductInfo product = plug_common::CProductInfoHolder::Instance().Get();
//   product.isServerTooBusySupported = false;
//   product.ToXml();   // <LinuxBackupProductInfo ProductId="{e37de587-...}" ...><Capabilities .../>...
//   plug_common::CPlatformInfoHolder::Instance().Set({"", platform_id, 7});
//
// The holders are made on first use (thread-safe); their setters and getters take no lock: the
// writers set the information before any client that reads it exists. The product holder is set
// from its creation with the default content; the platform holder starts unset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/text/guid.h"

namespace plug_common {

struct SProductInfo {
    guid::guid_t productId;
    std::string version;
    std::string productName;  // not written to the XML
    bool useUserNameInRepositoryFolder = false;
    uint32_t versionFlags = 0;
    bool isSupportKelm = true;
    bool isSupportQel2 = false;
    bool advTaskSessLog = true;
    bool isServerTooBusySupported = false;
    bool isStgV12Supported = true;
    bool isStgV13Supported = true;
    bool isAgentTlsSupported = true;

    // The compact XML text, without a declaration. Failures get the trace line "Failed to
    // serialize product info.".
    std::string ToXml() const;
};

class CProductInfoHolder {
public:
    static CProductInfoHolder& Instance();
    // A copy of the record; exc::runtime_exc_t "No product info is available." when not set.
    SProductInfo Get() const;
    // True when set; fails as Get otherwise.
    bool CheckAvailable() const;
    void Set(const SProductInfo& info);

private:
    CProductInfoHolder();
    bool set_ = false;
    SProductInfo info_;
};

struct SPlatformInfo {
    std::string shortDisplayName;
    guid::guid_t platformId;
    int32_t platformType = 0;

    // <PlatformInfo PlatformId="..." ShortDisplayName="..." EPlatform="..." />. Failures get the
    // trace line "Failed to serialize platform information.".
    std::string ToXml() const;
};

class CPlatformInfoHolder {
public:
    static CPlatformInfoHolder& Instance();
    bool HasValue() const { return set_; }
    // A copy; exc::runtime_exc_t "No platform information." when not set.
    SPlatformInfo Get() const;
    void Set(const SPlatformInfo& info);

private:
    CPlatformInfoHolder() = default;
    bool set_ = false;
    SPlatformInfo info_;
};

// The product names of the database plug-in and of the recovery medium.
std::string GetDatabasePluginProductName();
std::string GetRecoveryMediaProductName();

// "btrfs", "zfs"; IsUnsupportedFileSystem is false exactly for these names (case-sensitive).
const std::vector<std::string>& GetSupportedFileSystems();
bool IsUnsupportedFileSystem(const std::string& name);

}  // namespace plug_common
