// The XML text of a proxy configuration, as the plug-in side passes it between processes:
//
//   plug_common::ProxyConfigToXml({"http://proxy:3128", "user", "secret"});
//   // <ProxyConfig endpoint="http://proxy:3128" userName="user" password="secret" />
//   const plug_common::ProxyConfig proxy = plug_common::BuildProxyConfig(text);
//
// The text carries the password as it is: it is for a peer that needs it, never for a log.
#pragma once

#include <string>

#include "NetLib/netlib/proxy_config.h"

namespace plug_common {

// A document with the root "ProxyConfig" and the attributes "endpoint", "userName" and
// "password" in that order, printed compact.
std::string ProxyConfigToXml(const ProxyConfig& proxy);
// The reverse. A text that does not parse fails as the XML parser says; no root "ProxyConfig":
// "XML root node [ProxyConfig] was not found."; a missing attribute: "Attribute value is not
// specified. Attribute: [%1].".
ProxyConfig BuildProxyConfig(const std::string& text);

}  // namespace plug_common
