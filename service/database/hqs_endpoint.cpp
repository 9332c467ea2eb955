/*
 * Holds a host and port and writes them as XML attributes; neither is checked, so port 443 becomes
 * "443" and a 0 or negative port is written just as it is.
 */
#include "service/database/hqs_endpoint.h"

#include <utility>

#include "CommonLib/streams/xml_document.h"
#include "CommonLib/streams/xml_values.h"

SHqsEndpoint::SHqsEndpoint(std::string host, int32_t port) : host(std::move(host)), port(port) {}

void SHqsEndpoint::SaveToXml(const xmlpp::CXmlNode& element) const {
    xmlpp::SetAttributeValue(element, "Host", host);
    xmlpp::SetAttributeValue(element, "Port", std::to_string(port));
}

std::string EndpointToXml(const SHqsEndpoint& endpoint) {
    CXmlDocument document;
    endpoint.SaveToXml(document.CreateRootNode("Endpoints"));
    return document.Serialize(false);
}
