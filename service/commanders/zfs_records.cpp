/*
 * Turns the agent's words for mountpoint types and session states into enumerators, and a
 * mountpoint type back into its word. No input is an error: whatever matches no word falls through
 * to the last return.
 */
#include "service/commanders/zfs_dataset_info.h"
#include "service/commanders/zfs_session_info.h"

namespace commanders {
namespace zfs {

std::string ZfsMountpointTypeToString(EZfsMountpointType type) {
    switch (type) {
        case EZfsMountpointType::Legacy:
            return "legacy";
        case EZfsMountpointType::None:
            return "none";
        default:
            return "zfs";
    }
}

EZfsMountpointType ZfsMountpointTypeFromString(const std::string& text) {
    if (text == "legacy") {
        return EZfsMountpointType::Legacy;
    }
    if (text == "none") {
        return EZfsMountpointType::None;
    }
    // "Legacy" or an empty text also ends here, so ZfsMountpointTypeToString writes it back as
    // "zfs".
    return EZfsMountpointType::Zfs;
}

EZfsSessionStatus ZfsSessionStatusFromString(const std::string& text) {
    if (text == "Running") {
        return EZfsSessionStatus::Running;
    }
    if (text == "Failed") {
        return EZfsSessionStatus::Failed;
    }
    if (text == "Finished") {
        return EZfsSessionStatus::Finished;
    }
    return EZfsSessionStatus::Unknown;
}

}  // namespace zfs
}  // namespace commanders
