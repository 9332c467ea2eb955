// The XML text of a proxy configuration.
#include <string>

#include <gtest/gtest.h>

#include "plugin/config/proxy_config_xml.h"
#include "tests/support/what_of.h"

namespace {

TEST(ProxyConfigXml, WritesTheThreeAttributesInOrderAndReadsThemBack) {
    const plug_common::ProxyConfig proxy{"http://proxy.test:3128", "us\"er", "p&ss <word>"};
    const std::string text = plug_common::ProxyConfigToXml(proxy);
    // TinyXML quotes a value holding a double quote with single quotes.
    EXPECT_EQ(text,
              "<ProxyConfig endpoint=\"http://proxy.test:3128\" userName='us&quot;er' "
              "password=\"p&amp;ss &lt;word&gt;\" />");
    EXPECT_EQ(plug_common::BuildProxyConfig(text), proxy);
    EXPECT_EQ(plug_common::BuildProxyConfig(plug_common::ProxyConfigToXml({})), plug_common::ProxyConfig());
}

TEST(ProxyConfigXml, RefusesAnotherRootAndMissingAttributes) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"<Proxy endpoint=\"\" userName=\"\" password=\"\" />", "XML root node [ProxyConfig] was not found."},
        {"<ProxyConfig userName=\"\" password=\"\" />",
         "Attribute value is not specified. Attribute: [endpoint]."},
        {"<ProxyConfig endpoint=\"\" password=\"\" />",
         "Attribute value is not specified. Attribute: [userName]."},
        {"<ProxyConfig endpoint=\"\" userName=\"\" />",
         "Attribute value is not specified. Attribute: [password]."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(test_support::what_of([&] { plug_common::BuildProxyConfig(c.text); }), c.error);
    }
}

}  // namespace
