// SShareInfo: a share as the repository keeps it (a row of the table Shares): the central
// server's name for a backup target, the ZFS dataset holding it, where that is mounted and
// exported, and its policy. ShareInfoToXml / ShareInfoListToXml give its XML form, one element
// with every value as an attribute, in compact text:
//
//   ShareInfoToXml(share);   // <ShareInfo ShareId="{...}" Dataset="..." ... PolicyText="..." />
#pragma once

#include <string>
#include <vector>

#include "CommonLib/streams/xml_node.h"
#include "CommonLib/text/guid.h"

struct SShareInfo {
    SShareInfo(const guid::guid_t& shareId, std::string dataset, std::string zfsDataset,
               std::string mountPoint, std::string host, std::string compression, bool isDeduplication,
               std::string policyText, bool isEnabled);

    // Sets ShareId (braced lower-case GUID), Dataset, ZfsDataset, MountPoint, Host, Compression,
    // IsDeduplication, IsEnabled and PolicyText on `element`, in this order; flags as
    // "true"/"false".
    void SaveToXml(const xmlpp::CXmlNode& element) const;

    guid::guid_t shareId;
    std::string dataset;
    std::string zfsDataset;
    std::string mountPoint;
    std::string host;  // the NFS client hosts, joined with ","
    std::string compression;
    bool isDeduplication;
    std::string policyText;  // the policy document's XML text; may be empty
    bool isEnabled;
};

// Root element "ShareInfo".
std::string ShareInfoToXml(const SShareInfo& share);
// Root element "ShareInfoList" with one "ShareInfo" per share, in list order.
std::string ShareInfoListToXml(const std::vector<SShareInfo>& shares);
