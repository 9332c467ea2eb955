#include "agents/zfs/zfs_mountpoint.h"

#include "CommonLib/errors/format_message.h"
#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"

namespace zfssupport {
namespace {

// Made during static initialisation, before any thread starts.
const std::string kZfsText = "zfs";
const std::string kLegacyText = "legacy";
const std::string kNoneText = "none";

}  // namespace

std::string ZfsMountpointTypeToString(ZfsMountpointType type) {
    try {
        switch (type) {
            case EZfs:
                return kZfsText;
            case ELegacy:
                return kLegacyText;
            case ENone:
                return kNoneText;
        }
        throw exc::runtime_exc_t("Unknown ZFS mountpoint type: [%1].",
                                 std::to_string(static_cast<int32_t>(type)));
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to convert ZFS mountpoint type to string.", e);
    }
}

ZfsMountpointType ZfsMountpointTypeFromString(const std::string& text) {
    try {
        if (text == kZfsText) {
            return EZfs;
        }
        if (text == kLegacyText) {
            return ELegacy;
        }
        if (text == kNoneText) {
            return ENone;
        }
        throw exc::runtime_exc_t("Unknown ZFS mountpoint type: [%1].", text);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to convert string to ZFS mountpoint type.", e);
    }
}

SZfsMountpoint::SZfsMountpoint(ZfsMountpointType type, const std::string& path,
                               const std::vector<std::string>& activeMountpoints)
    : type(type), path(path), activeMountpoints(activeMountpoints) {}

std::string SZfsMountpoint::ToString() const {
    std::string type_text;
    try {
        type_text = ZfsMountpointTypeToString(type);
    } catch (const std::exception&) {
        type_text = std::to_string(static_cast<int32_t>(type));
    }
    std::string active;
    for (const std::string& mounted : activeMountpoints) {
        if (!active.empty()) {
            active += ", ";
        }
        active += "{" + mounted + "}";
    }
    return format_message("ZFS mountpoint: type=[%1], path=[%2], activeMountpoints=[%3]", type_text, path,
                          active);
}

}  // namespace zfssupport
