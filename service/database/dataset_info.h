// SDatasetInfo: a ZFS dataset the repository created or adopted (a row of the table Datasets),
// with the three ZFS settings the service manages on it. DatasetInfoToXml /
// DatasetInfoListToXml give its XML form in compact text:
//
//   DatasetInfoToXml(SDatasetInfo(zfs_info));  // <DatasetInfo Dataset="pool/a" MountPoint="/a" ... />
#pragma once

#include <string>
#include <vector>

#include "CommonLib/streams/xml_node.h"
#include "service/commanders/zfs_dataset_info.h"

struct SDatasetInfo {
    SDatasetInfo(std::string dataset, std::string mountPoint, std::string compression, bool isDeduplication);
    // From the ZFS agent's record: its name, its mount point's path (empty without one), its
    // compression and dedup.
    explicit SDatasetInfo(const commanders::zfs::SZfsDatasetInfo& info);

    // Sets Dataset, MountPoint, Compression and IsDeduplication ("true"/"false"), in this order.
    void SaveToXml(const xmlpp::CXmlNode& element) const;

    std::string dataset;     // the full ZFS name; the key
    std::string mountPoint;  // empty when it has none
    std::string compression;
    bool isDeduplication;
};

// Root element "DatasetInfo".
std::string DatasetInfoToXml(const SDatasetInfo& dataset);
// Root element "DatasetInfoList" with one "DatasetInfo" per record, in list order.
std::string DatasetInfoListToXml(const std::vector<SDatasetInfo>& datasets);
