/*
 * Turns session records into XML text and session types into text and back. SessionInfoToXml and
 * SessionInfoListToXml each build a document, let SSessionInfo::SaveToXml fill one element per
 * session, and serialize the result. The type names serve two readers: they become the SessionType
 * attribute here, and the session table stores them and parses them back. The two conversion
 * functions must therefore keep the same spellings, or a stored type would load as Unknown.
 */
#include "service/database/session_info.h"

#include <utility>

#include "CommonLib/streams/xml_document.h"
#include "CommonLib/streams/xml_values.h"

namespace {

// Fields run from year to second at fixed width, so these texts sort in time order; fractions of a
// second are not written.
const char* const kTimeFormat = "%Y-%m-%d %H:%M:%S";

}  // namespace

std::string SessionTypeToString(ESessionType type) {
    switch (type) {
        case ESessionType::Backup:
            return "Backup";
        case ESessionType::Restore:
            return "Restore";
        case ESessionType::Remove:
            return "Remove";
        case ESessionType::Send:
            return "Send";
        // Leaves the switch for the shared return below, which also serves an integer cast to the
        // enum that matches no enumerator. Having no default label lets a compiler warn when a new
        // enumerator is not handled here.
        case ESessionType::Unknown:
            break;
    }
    return "Unknown";
}

ESessionType SessionTypeFromString(const std::string& text) {
    if (text == "Backup") {
        return ESessionType::Backup;
    }
    if (text == "Restore") {
        return ESessionType::Restore;
    }
    if (text == "Send") {
        return ESessionType::Send;
    }
    if (text == "Remove") {
        return ESessionType::Remove;
    }
    return ESessionType::Unknown;
}

// The strings come by value and are moved into the members. Parameters and members share their
// names: inside each initializer's parentheses the name means the parameter. The strings stand
// side by side with the same type, so swapped arguments still compile.
SSessionInfo::SSessionInfo(uint64_t seqNumber, std::string sourceDataset, std::string targetDataset,
                           std::string snapshot, std::string incrementalSnapshot,
                           const util::CDateTime& startedTime, const util::CDateTime& modifiedTime,
                           ESessionType sessionType, std::string zfsSessionId, uint64_t estimatedBytes,
                           uint64_t transferredBytes, bool isCompleted, bool isSucceeded,
                           std::string errorMessage)
    : seqNumber(seqNumber),
      sourceDataset(std::move(sourceDataset)),
      targetDataset(std::move(targetDataset)),
      snapshot(std::move(snapshot)),
      incrementalSnapshot(std::move(incrementalSnapshot)),
      startedTime(startedTime),
      modifiedTime(modifiedTime),
      sessionType(sessionType),
      zfsSessionId(std::move(zfsSessionId)),
      estimatedBytes(estimatedBytes),
      transferredBytes(transferredBytes),
      isCompleted(isCompleted),
      isSucceeded(isSucceeded),
      errorMessage(std::move(errorMessage)) {}

void SSessionInfo::SaveToXml(const xmlpp::CXmlNode& element) const {
    xmlpp::SetUInt64Value(element, "SeqNumber", seqNumber);
    xmlpp::SetAttributeValue(element, "SourceDataset", sourceDataset);
    xmlpp::SetAttributeValue(element, "Snapshot", snapshot);
    // For the other types these five attributes are absent rather than empty, so a reader of the
    // XML has to accept their absence.
    if (sessionType == ESessionType::Send) {
        xmlpp::SetAttributeValue(element, "TargetDataset", targetDataset);
        xmlpp::SetAttributeValue(element, "IncrementalSnapshot", incrementalSnapshot);
        xmlpp::SetUInt64Value(element, "EstimatedBytes", estimatedBytes);
        xmlpp::SetUInt64Value(element, "TransferredBytes", transferredBytes);
        xmlpp::SetAttributeValue(element, "ZfsSessionId", zfsSessionId);
    }
    xmlpp::SetAttributeValue(element, "StartedTime", startedTime.ToString(kTimeFormat));
    xmlpp::SetAttributeValue(element, "ModifiedTime", modifiedTime.ToString(kTimeFormat));
    xmlpp::SetAttributeValue(element, "SessionType", SessionTypeToString(sessionType));
    xmlpp::SetBoolValue(element, "IsCompleted", isCompleted);
    xmlpp::SetBoolValue(element, "IsSucceeded", isSucceeded);
    xmlpp::SetAttributeValue(element, "ErrorMessage", errorMessage);
}

std::string SessionInfoToXml(const SSessionInfo& session) {
    CXmlDocument document;
    session.SaveToXml(document.CreateRootNode("SessionInfo"));
    return document.Serialize(false);
}

std::string SessionInfoListToXml(const std::vector<SSessionInfo>& sessions) {
    CXmlDocument document;
    const xmlpp::CXmlNode list = document.CreateRootNode("SessionInfoList");
    for (const SSessionInfo& session : sessions) {
        // Each session gets its own child element; an empty vector leaves just the root.
        session.SaveToXml(xmlpp::AddChild(list, "SessionInfo"));
    }
    return document.Serialize(false);
}
