// The client session kinds (plug_common::SessionType) with their texts, tags and display names,
// and the three session types the central server knows (plug_common::EHqsSessionType):
//
//   value kind     text       tag        display name            server type
//   0     Unknown  "Unknown"  "Unknown"  "Unknown job"           Other
//   1     Backup   "Backup"   "Backup"   "Backup job"            Backup
//   2     Restore  "Restore"  "Restore"  "Volumes restore"       Restore
//   3     Mount    "Mount"    "Mount"    "Files restore"         Restore
//   4     Import   "Import"   "Import"   "Backup import"         Restore
//   5     Export   "Export"   "Export"   "Virtual disks export"  Restore
//   6     System   "System"   "_system"  "System job"            Other
//
// The repository service opens all its sessions as System; the server receives "Other".
// Pure functions: any thread.
#pragma once

#include <cstdint>
#include <string>

namespace plug_common {

enum SessionType : uint32_t {
    Unknown = 0,
    Backup = 1,
    Restore = 2,
    Mount = 3,
    Import = 4,
    Export = 5,
    System = 6
};

enum class EHqsSessionType : int32_t { Other = 0, Backup = 1, Restore = 2 };

// The kind whose text equals `text` ignoring case ("_system" is no text). None raises
// exc::runtime_exc_t "Unknown input string: [%1]." with the trace line "Unable to convert
// string [%1] to SessionType." (%1 the text as given).
SessionType SessionTypeFromString(const std::string& text);
// A value above 6 raises exc::runtime_exc_t "Unknown state: [%1]." with the trace line
// "Unable to convert SessionType to string.".
std::string SessionTypeToString(uint32_t type);
std::string SessionTypeToTag(uint32_t type);
std::string SessionTypeToDisplayName(uint32_t type);
// A value above 6 raises exc::runtime_exc_t "Unexpected session type: [%1].".
EHqsSessionType ToHqsSessionType(uint32_t type);
// "Other", "Backup", "Restore"; another value raises exc::runtime_exc_t "Unexpected HQS session
// type value: [%1].".
std::string HqsSessionTypeToString(EHqsSessionType type);
// Backup when `backup`, else Restore.
EHqsSessionType HqsSessionTypeFromBackupFlag(bool backup);

}  // namespace plug_common
