// SHqsEndpoint: a host and port at which the central server can be reached (a row of
// HqsEndpoints or HqsCachedEndpoint). EndpointToXml gives one endpoint's XML form in compact
// text; there is no list form.
#pragma once

#include <cstdint>
#include <string>

#include "CommonLib/streams/xml_node.h"

struct SHqsEndpoint {
    SHqsEndpoint(std::string host, int32_t port);

    // Sets Host and Port (decimal).
    void SaveToXml(const xmlpp::CXmlNode& element) const;

    std::string host;
    int32_t port;
};

// Root element "Endpoints" carrying the one endpoint's attributes.
std::string EndpointToXml(const SHqsEndpoint& endpoint);
