#include "plugin/config/proxy_config_xml.h"

#include "CommonLib/streams/xml_attributes.h"
#include "CommonLib/streams/xml_document.h"

namespace plug_common {

namespace {

const char kRoot[] = "ProxyConfig";

}  // namespace

std::string ProxyConfigToXml(const ProxyConfig& proxy) {
    CXmlDocument document;
    const xmlpp::CXmlNode root = document.CreateRootNode(kRoot);
    xmlpp::SetAttribute(root, "endpoint", proxy.endpoint);
    xmlpp::SetAttribute(root, "userName", proxy.username);
    xmlpp::SetAttribute(root, "password", proxy.password);
    return document.Serialize(false);
}

ProxyConfig BuildProxyConfig(const std::string& text) {
    const CXmlDocument document(text);
    const xmlpp::CXmlNode root = document.GetRootNode(kRoot);
    ProxyConfig proxy;
    proxy.endpoint = xmlpp::GetAttribute(root, "endpoint");
    proxy.username = xmlpp::GetAttribute(root, "userName");
    proxy.password = xmlpp::GetAttribute(root, "password");
    return proxy;
}

}  // namespace plug_common
