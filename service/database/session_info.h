// SSessionInfo: one ZFS operation session the service ran for the central server (a backup, a
// restore or a send), as a row of the table Session, with its kind (ESessionType, stored as
// text). SessionInfoToXml / SessionInfoListToXml give its XML form in compact text; only a Send
// session carries its target, incremental base, byte counts and ZFS session id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/streams/xml_node.h"
#include "CommonLib/text/date_time.h"

enum class ESessionType : int32_t {
    Unknown = 0,
    Backup = 1,
    Restore = 2,
    Remove = 3,
    Send = 4,
};

// "Backup", "Restore", "Remove", "Send"; "Unknown" for any other value.
std::string SessionTypeToString(ESessionType type);
// The exact, case-sensitive text of one of the four; any other text (the empty one too) is
// ESessionType::Unknown.
ESessionType SessionTypeFromString(const std::string& text);

struct SSessionInfo {
    SSessionInfo(uint64_t seqNumber, std::string sourceDataset, std::string targetDataset,
                 std::string snapshot, std::string incrementalSnapshot, const util::CDateTime& startedTime,
                 const util::CDateTime& modifiedTime, ESessionType sessionType, std::string zfsSessionId,
                 uint64_t estimatedBytes, uint64_t transferredBytes, bool isCompleted, bool isSucceeded,
                 std::string errorMessage);

    // Sets SeqNumber, SourceDataset, Snapshot, then for a Send session TargetDataset,
    // IncrementalSnapshot, EstimatedBytes, TransferredBytes and ZfsSessionId, then StartedTime,
    // ModifiedTime ("%Y-%m-%d %H:%M:%S", UTC), SessionType, IsCompleted, IsSucceeded and
    // ErrorMessage.
    void SaveToXml(const xmlpp::CXmlNode& element) const;

    uint64_t seqNumber;  // 0 until stored
    std::string sourceDataset;
    std::string targetDataset;
    std::string snapshot;
    std::string incrementalSnapshot;  // empty for a full send
    util::CDateTime startedTime;
    util::CDateTime modifiedTime;
    ESessionType sessionType;
    std::string zfsSessionId;
    uint64_t estimatedBytes;
    uint64_t transferredBytes;
    bool isCompleted;
    bool isSucceeded;
    std::string errorMessage;  // empty when none
};

// Root element "SessionInfo".
std::string SessionInfoToXml(const SSessionInfo& session);
// Root element "SessionInfoList" with one "SessionInfo" per record, in list order.
std::string SessionInfoListToXml(const std::vector<SSessionInfo>& sessions);
