#include "plugin/client/identity_service_connection_info.h"

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/streams/xml_attributes.h"
#include "CommonLib/streams/xml_document.h"
#include "CommonLib/streams/xml_tree.h"
#include "CommonLib/text/base64.h"
#include "CommonLib/text/integer_parsing.h"
#include "CommonLib/text/string_ops.h"
#include "CommonLib/text/string_split.h"
#include "CommonLib/text/trimming_and_affixes.h"
#include "NetLib/netlib/boost_beast_http_client.h"

namespace plug_common {

CForeignIdentityServiceConnectionInfo CForeignIdentityServiceConnectionInfo::FromXml(
    const std::string& text) {
    try {
        const CXmlDocument document(text);
        const xmlpp::CXmlNode root = document.GetRootNode("CForeignIdentityServiceConnectionInfo");
        CForeignIdentityServiceConnectionInfo info;
        info.hostName = xmlpp::GetAttribute(root, "HostName");
        info.port = static_cast<int32_t>(util::str_to_long(xmlpp::GetAttribute(root, "Port")));
        info.useTls = util::parse_bool(xmlpp::GetAttribute(root, "UseTls"));
        if (info.useTls) {
            const std::string base64 = xmlpp::GetAttribute(root, "CertificateBase64");
            std::vector<unsigned char> der;
            util::base64_decode(base64.data(), base64.size(), der);
            info.certificate = crypto::openssl::CX509::CreateFromDer(der);
        }
        const xmlpp::CXmlNode addresses = xmlpp::FindChild(root, "IpAddresses");
        if (!addresses.IsNull()) {
            std::vector<std::string> items;
            util::str_split(xmlpp::GetText(addresses), ",", items);
            for (const std::string& item : items) {
                info.ipAddresses.push_back(util::str_trim(item, " "));
            }
        }
        return info;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to read identity service connection info from XML.", e);
    }
}

std::string MakeOpenIdConfigurationUrl(const CForeignIdentityServiceConnectionInfo& info,
                                       const std::string& host) {
    return std::string(info.useTls ? "https" : "http") + "://" + netlib::FormatHostForUrl(host) + ":" +
           std::to_string(info.port) + "/.well-known/openid-configuration";
}

std::string MakeOpenIdConfigurationUrl(const CForeignIdentityServiceConnectionInfo& info) {
    return MakeOpenIdConfigurationUrl(info, info.hostName);
}

std::vector<std::string> GenerateOpenidConfigurationUrls(const CForeignIdentityServiceConnectionInfo& info,
                                                         const std::string& connectedHost) {
    try {
        std::vector<std::string> urls{MakeOpenIdConfigurationUrl(info)};
        for (const std::string& address : info.ipAddresses) {
            std::string url = MakeOpenIdConfigurationUrl(info, address);
            if (address == connectedHost) {
                urls.insert(urls.begin(), std::move(url));
            } else {
                urls.push_back(std::move(url));
            }
        }
        return urls;
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("Failed to generate OpenidConfigurationUrls.", e);
    }
}

}  // namespace plug_common
