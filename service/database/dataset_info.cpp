/*
 * Turns a ZFS agent's record into the service's own dataset record, and such records into XML
 * text. SaveToXml fills an element its caller has made, so the single form and the list form share
 * one attribute layout and differ only in the root around it.
 */
#include "service/database/dataset_info.h"

#include <utility>

#include "CommonLib/streams/xml_document.h"
#include "CommonLib/streams/xml_values.h"

SDatasetInfo::SDatasetInfo(std::string dataset, std::string mountPoint, std::string compression,
                           bool isDeduplication)
    : dataset(std::move(dataset)),
      mountPoint(std::move(mountPoint)),
      compression(std::move(compression)),
      isDeduplication(isDeduplication) {}

// The mount point is tested before its path is read, so a dataset without one becomes a record
// with an empty mountPoint rather than a failure.
SDatasetInfo::SDatasetInfo(const commanders::zfs::SZfsDatasetInfo& info)
    : SDatasetInfo(info.name, info.mountpoint ? info.mountpoint->path : std::string(), info.compression,
                   info.dedup) {}

void SDatasetInfo::SaveToXml(const xmlpp::CXmlNode& element) const {
    xmlpp::SetAttributeValue(element, "Dataset", dataset);
    xmlpp::SetAttributeValue(element, "MountPoint", mountPoint);
    xmlpp::SetAttributeValue(element, "Compression", compression);
    xmlpp::SetBoolValue(element, "IsDeduplication", isDeduplication);
}

std::string DatasetInfoToXml(const SDatasetInfo& dataset) {
    CXmlDocument document;
    dataset.SaveToXml(document.CreateRootNode("DatasetInfo"));
    return document.Serialize(false);
}

// An empty vector still gives a document: the root is made before the loop and stays without
// children.
std::string DatasetInfoListToXml(const std::vector<SDatasetInfo>& datasets) {
    CXmlDocument document;
    const xmlpp::CXmlNode list = document.CreateRootNode("DatasetInfoList");
    for (const SDatasetInfo& dataset : datasets) {
        dataset.SaveToXml(xmlpp::AddChild(list, "DatasetInfo"));
    }
    return document.Serialize(false);
}
