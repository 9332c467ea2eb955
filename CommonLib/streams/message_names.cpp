/*
 * Gives display names for numbers: message classes through a switch, field ids through a map built
 * on first use. GetMessageFieldName fetches the shared table, fills it under its lock if that has
 * not happened yet, then searches it without the lock. That works only because the map is left
 * alone once the filled flag is set. An unknown number gives a text containing that number, not an
 * error.
 */
#include "CommonLib/streams/message_names.h"

#include <atomic>
#include <map>

#include "CommonLib/errors/format_message.h"
#include "CommonLib/text/hex_text.h"
#include "CommonLib/threads/critical_section.h"
#include "CommonLib/threads/synchronize.h"

namespace io {
namespace message {

namespace {

// The lock matters only to threads that arrive before the first fill is done; later callers need
// just the flag and the map.
struct field_names_t {
    const boost::shared_ptr<synch::CCriticalSection> lock = synch::CreateCriticalSection();
    // Set with release ordering once `names` is complete, so a reader that sees it set (acquire)
    // sees the whole map.
    std::atomic<bool> filled{false};
    std::map<uint32_t, std::string> names;  // written once under lock, before filled is set
};

// A function-local static is constructed once even when threads race here, and it is ready for
// callers that run during static initialization elsewhere.
field_names_t& field_names() {
    static field_names_t table;
    return table;
}

// Numbers the names by their place in the list, starting at 1: in group 0x0954 the third name,
// "State", gets 0x09540003.
void add_group(std::map<uint32_t, std::string>& names, uint32_t group,
               std::initializer_list<const char*> group_names) {
    uint32_t index = 1;
    for (const char* name : group_names) {
        // The index must fit in the low 16 bits, or it would run into the group number.
        names.emplace((group << 16) | index, name);
        ++index;
    }
}

// Position decides the id, so a name inserted or removed mid-list renumbers all that follow it in
// its group; append new ones at the end. The tenth name of group 0x0A00, for instance, has id
// 0x0A00000A.
void fill(std::map<uint32_t, std::string>& names) {
    add_group(names, 0x0954,
              {"MessageId",        "MessageType", "State",        "Offset",          "Length",
               "ResLen",           "Buffer",      "BufPos",       "RemoteFilePath",  "TargetFileId",
               "BlockId",          "AbortFlag",   "ShutdownFlag", "CliSrvCommand",   "BackupFileId",
               "FilePathInBackup", "FileSize",    "FileMeta",     "AsyncAccessorId", "Scsi_Id",
               "Scsi_MessageId",   "ItemPath",    "WorkerId",     "ItemId",          "DebugTrace"});
    add_group(
        names, 0x0A00,
        {"NAS_MessageType", "NAS_SenderMessageType", "NAS_MetaSectionId", "NAS_ProcId", "NAS_ProtocolVersion",
         "NAS_Exception", "NAS_Message", "NAS_CompressedMessage", "NAS_RawData", "NAS_CompressedRawData"});
    add_group(names, 0x0B00,
              {"FileSystemCommand",
               "VolumeLabel",
               "VolumeTotalSize",
               "VolumeFreeSize",
               "FileName",
               "FileAttributes",
               "SecurityDescriptor",
               "SecurityDescriptorSize",
               "FileCreateOptions",
               "FileGrantedAccess",
               "FileAllocationSize",
               "FileInfo",
               "FileHandle",
               "FileReplaceAttr",
               "FileBuffer",
               "FileWriteToEnd",
               "FileConstrainedIo",
               "FileSecurityInfo",
               "FilePattern",
               "FileMarker",
               "ReadDirectoryList",
               "DirectoryMountBrowserErrorCode",
               "NewFileName",
               "ReplaceIfExists",
               "FileSetAllocationSize",
               "FileSystemCommandResultCode",
               "FileDestBufferPointer",
               "FileSystemCommandResultDescription",
               "CreateTimeOption",
               "AccessTimeOption",
               "WriteTimeOption",
               "ChangeTimeOption",
               "CleanupFlag",
               "StreamInfoList",
               "ReparseDataBuffer",
               "IsReparsePoint",
               "IsDirectory"});
    add_group(names, 0x0C00, {"DeleteFlag"});
}

}  // namespace

std::string GetMessageClassName(uint32_t message_class) {
    switch (message_class) {
        case kGenericMessageClass:
            return "Generic message";
        case kExceptionMessageClass:
            return "Exception message";
        case 100:
            return "NAS Main extent message";
        case 101:
            return "NAS Main Meta extent message";
        case 102:
            return "NAS Main Data extent message";
        case 103:
            return "NAS Secondary extent message";
        case 104:
            return "NAS Secondary Meta extent message";
        case 105:
            return "NAS Secondary Data extent message";
        case 106:
            return "NAS Proxy message";
        case 107:
            return "NAS Master message";
        default:
            return format_message("Unknown message class (%1)", message_class);
    }
}

std::string GetMessageFieldName(uint32_t field_id) {
    field_names_t& table = field_names();
    // Fast path: the acquire load pairs with the release store below, which makes the finished map
    // visible here.
    if (!table.filled.load(std::memory_order_acquire)) {
        synch::WSynchronize guard(table.lock);
        // Checked again because another thread may have filled the table while this one waited.
        // Relaxed order is enough, as the lock already orders the two.
        if (!table.filled.load(std::memory_order_relaxed)) {
            fill(table.names);
            // Set last: any earlier, and a reader on the fast path could search the map during
            // insertion. If fill throws, the flag stays false and the next call tries again.
            table.filled.store(true, std::memory_order_release);
        }
    }
    // find never inserts, unlike operator[], which would modify the map while others read it
    // unlocked.
    const auto found = table.names.find(field_id);
    if (found != table.names.end()) {
        return found->second;
    }
    // For example, 0x0954001A lies one past the end of its group and gives "Unknown[0x0954001a]".
    return "Unknown[0x" + util::to_hex<uint32_t>(field_id) + "]";
}

}  // namespace message
}  // namespace io
