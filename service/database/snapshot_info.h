// SSnapshotInfo: a ZFS snapshot of a share's dataset as the repository records it (a row of
// the table Snapshots), with the sequence number the table gave it and its synchronisation
// status (ESnapshotStatus). SnapshotInfoToXml / SnapshotInfoListToXml give its XML form in
// compact text; the list form is spelled "ShapshotInfoList" with "ShapshotInfo" children, as
// the central server reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommonLib/streams/xml_node.h"
#include "CommonLib/text/date_time.h"

enum class ESnapshotStatus : int32_t {
    NotSync = 0,
    Sent = 1,
    Synchronized = 2,
    Failed = 3,
    FailedToRemove = 4,
};

// The enumerator's name; "Unknown" for any other value.
std::string snapshot_status_text(ESnapshotStatus status);

struct SSnapshotInfo {
    SSnapshotInfo(std::string snapshot, std::string dataset, std::string zfsDataset,
                  const util::CDateTime& createdTime, const util::CDateTime& modifiedTime, uint64_t usedSize,
                  uint64_t referSize, uint64_t sequenceNumber, ESnapshotStatus status);

    // Sets Snapshot, Dataset, ZfsDataset, Timestamp (the creation time), CreatedTime,
    // ModifiedTime (times as "%Y-%m-%d %H:%M:%S", UTC), UsedSize, ReferSize, Status (its text)
    // and SequenceNumber, in this order.
    void SaveToXml(const xmlpp::CXmlNode& element) const;

    std::string snapshot;  // the name after "@"
    std::string dataset;   // the share's dataset
    std::string zfsDataset;
    util::CDateTime createdTime;
    util::CDateTime modifiedTime;  // of the last status change
    uint64_t usedSize;
    uint64_t referSize;
    ESnapshotStatus status;
    uint64_t sequenceNumber;  // 0 until stored
};

// Root element "SnapshotInfo".
std::string SnapshotInfoToXml(const SSnapshotInfo& snapshot);
// Root element "ShapshotInfoList" with one "ShapshotInfo" per record, in list order.
std::string SnapshotInfoListToXml(const std::vector<SSnapshotInfo>& snapshots);
