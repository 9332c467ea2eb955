/*
 * Turns snapshot records into XML text, alone or as a list. Both public functions create a
 * document with its root and let SaveToXml write a record as attributes of the node it is given,
 * so the single and the list form carry the same fields. The status goes out as a word from
 * snapshot_status_text, not as its number.
 */
#include "service/database/snapshot_info.h"

#include <utility>

#include "CommonLib/streams/xml_document.h"
#include "CommonLib/streams/xml_values.h"

namespace {

const char* const kTimeFormat = "%Y-%m-%d %H:%M:%S";

}  // namespace

std::string snapshot_status_text(ESnapshotStatus status) {
    // There is no default case, so a compiler that checks enum switches can report an enumerator
    // added without a text. A value outside the enum, such as 7 cast from a table row, matches no
    // case and falls through to the return below.
    switch (status) {
        case ESnapshotStatus::NotSync:
            return "NotSync";
        case ESnapshotStatus::Sent:
            return "Sent";
        case ESnapshotStatus::Synchronized:
            return "Synchronized";
        case ESnapshotStatus::Failed:
            return "Failed";
        case ESnapshotStatus::FailedToRemove:
            return "FailedToRemove";
    }
    return "Unknown";
}

// Takes sequenceNumber before status, while the members are declared the other way round. Inside
// the parentheses of the initialisers a name means the parameter, not the member.
SSnapshotInfo::SSnapshotInfo(std::string snapshot, std::string dataset, std::string zfsDataset,
                             const util::CDateTime& createdTime, const util::CDateTime& modifiedTime,
                             uint64_t usedSize, uint64_t referSize, uint64_t sequenceNumber,
                             ESnapshotStatus status)
    : snapshot(std::move(snapshot)),
      dataset(std::move(dataset)),
      zfsDataset(std::move(zfsDataset)),
      createdTime(createdTime),
      modifiedTime(modifiedTime),
      usedSize(usedSize),
      referSize(referSize),
      status(status),
      sequenceNumber(sequenceNumber) {}

void SSnapshotInfo::SaveToXml(const xmlpp::CXmlNode& element) const {
    // Formatted once because the same text goes out under two names, Timestamp and CreatedTime.
    const std::string created = createdTime.ToString(kTimeFormat);
    xmlpp::SetAttributeValue(element, "Snapshot", snapshot);
    xmlpp::SetAttributeValue(element, "Dataset", dataset);
    xmlpp::SetAttributeValue(element, "ZfsDataset", zfsDataset);
    xmlpp::SetAttributeValue(element, "Timestamp", created);
    xmlpp::SetAttributeValue(element, "CreatedTime", created);
    xmlpp::SetAttributeValue(element, "ModifiedTime", modifiedTime.ToString(kTimeFormat));
    xmlpp::SetUInt64Value(element, "UsedSize", usedSize);
    xmlpp::SetUInt64Value(element, "ReferSize", referSize);
    xmlpp::SetAttributeValue(element, "Status", snapshot_status_text(status));
    xmlpp::SetUInt64Value(element, "SequenceNumber", sequenceNumber);
}

std::string SnapshotInfoToXml(const SSnapshotInfo& snapshot) {
    CXmlDocument document;
    snapshot.SaveToXml(document.CreateRootNode("SnapshotInfo"));
    return document.Serialize(false);
}

std::string SnapshotInfoListToXml(const std::vector<SSnapshotInfo>& snapshots) {
    CXmlDocument document;
    const xmlpp::CXmlNode list = document.CreateRootNode("ShapshotInfoList");
    // An empty list still gives a document, with a root that has no children.
    for (const SSnapshotInfo& snapshot : snapshots) {
        snapshot.SaveToXml(xmlpp::AddChild(list, "ShapshotInfo"));
    }
    return document.Serialize(false);
}
