/*
 * Turns share records into XML text: SShareInfo::SaveToXml writes one share's values as
 * attributes, and the two free functions call it on the root element or on one child per share
 * before they serialize the document.
 */
#include "service/database/share_info.h"

#include <utility>

#include "CommonLib/streams/xml_document.h"
#include "CommonLib/streams/xml_values.h"

// Five strings stand in a row here, so arguments in the wrong order still compile; check them
// against the header at each call.
SShareInfo::SShareInfo(const guid::guid_t& shareId, std::string dataset, std::string zfsDataset,
                       std::string mountPoint, std::string host, std::string compression,
                       bool isDeduplication, std::string policyText, bool isEnabled)
    : shareId(shareId),
      dataset(std::move(dataset)),
      zfsDataset(std::move(zfsDataset)),
      mountPoint(std::move(mountPoint)),
      host(std::move(host)),
      compression(std::move(compression)),
      isDeduplication(isDeduplication),
      policyText(std::move(policyText)),
      isEnabled(isEnabled) {}

void SShareInfo::SaveToXml(const xmlpp::CXmlNode& element) const {
    xmlpp::SetAttributeValue(element, "ShareId", shareId.ToString());
    xmlpp::SetAttributeValue(element, "Dataset", dataset);
    xmlpp::SetAttributeValue(element, "ZfsDataset", zfsDataset);
    xmlpp::SetAttributeValue(element, "MountPoint", mountPoint);
    xmlpp::SetAttributeValue(element, "Host", host);
    xmlpp::SetAttributeValue(element, "Compression", compression);
    xmlpp::SetBoolValue(element, "IsDeduplication", isDeduplication);
    xmlpp::SetBoolValue(element, "IsEnabled", isEnabled);
    // The policy is itself XML, but it goes in as one attribute's text, not as child elements, so
    // a reader has to parse that value a second time.
    xmlpp::SetAttributeValue(element, "PolicyText", policyText);
}

std::string ShareInfoToXml(const SShareInfo& share) {
    CXmlDocument document;
    share.SaveToXml(document.CreateRootNode("ShareInfo"));
    return document.Serialize(false);
}

std::string ShareInfoListToXml(const std::vector<SShareInfo>& shares) {
    CXmlDocument document;
    const xmlpp::CXmlNode list = document.CreateRootNode("ShareInfoList");
    for (const SShareInfo& share : shares) {
        // Children follow the vector's order; an empty vector gives a root without children.
        share.SaveToXml(xmlpp::AddChild(list, "ShareInfo"));
    }
    return document.Serialize(false);
}
