#include "plugin/client/session_type.h"

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/string_ops.h"

namespace plug_common {

namespace {

struct kind_row_t {
    const char* text;
    const char* tag;
    const char* display_name;
    EHqsSessionType server_type;
};

const kind_row_t kKinds[] = {
    {"Unknown", "Unknown", "Unknown job", EHqsSessionType::Other},
    {"Backup", "Backup", "Backup job", EHqsSessionType::Backup},
    {"Restore", "Restore", "Volumes restore", EHqsSessionType::Restore},
    {"Mount", "Mount", "Files restore", EHqsSessionType::Restore},
    {"Import", "Import", "Backup import", EHqsSessionType::Restore},
    {"Export", "Export", "Virtual disks export", EHqsSessionType::Restore},
    {"System", "_system", "System job", EHqsSessionType::Other},
};
constexpr uint32_t kKindCount = sizeof kKinds / sizeof kKinds[0];

const kind_row_t& row_for_text(uint32_t type) {
    try {
        if (type >= kKindCount) {
            throw exc::runtime_exc_t("Unknown state: [%1].", type);
        }
        return kKinds[type];
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to convert SessionType to string.", e);
    }
}

}  // namespace

SessionType SessionTypeFromString(const std::string& text) {
    try {
        const std::string lower = util::str_to_lower(text);
        for (uint32_t i = 0; i < kKindCount; ++i) {
            if (util::str_to_lower(kKinds[i].text) == lower) {
                return static_cast<SessionType>(i);
            }
        }
        throw exc::runtime_exc_t("Unknown input string: [%1].", text);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Unable to convert string [%1] to SessionType.", text, e);
    }
}

std::string SessionTypeToString(uint32_t type) {
    return row_for_text(type).text;
}

std::string SessionTypeToTag(uint32_t type) {
    return row_for_text(type).tag;
}

std::string SessionTypeToDisplayName(uint32_t type) {
    return row_for_text(type).display_name;
}

EHqsSessionType ToHqsSessionType(uint32_t type) {
    if (type >= kKindCount) {
        throw exc::runtime_exc_t("Unexpected session type: [%1].", type);
    }
    return kKinds[type].server_type;
}

std::string HqsSessionTypeToString(EHqsSessionType type) {
    switch (type) {
        case EHqsSessionType::Other:
            return "Other";
        case EHqsSessionType::Backup:
            return "Backup";
        case EHqsSessionType::Restore:
            return "Restore";
    }
    throw exc::runtime_exc_t("Unexpected HQS session type value: [%1].", static_cast<int32_t>(type));
}

EHqsSessionType HqsSessionTypeFromBackupFlag(bool backup) {
    return backup ? EHqsSessionType::Backup : EHqsSessionType::Restore;
}

}  // namespace plug_common
