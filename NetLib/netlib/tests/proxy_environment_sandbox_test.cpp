// The proxy environment file at its real path, "/etc/kavor-environment", inside the sandbox (its
// /etc is a private copy).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NetLib/netlib/http_downloader.h"
#include "tests/support/file_text.h"
#include "tests/support/http_test_server.h"
#include "tests/support/sandbox.h"

namespace {

test_support::sandbox_options_t plain_sandbox() {
    test_support::sandbox_options_t options;
    options.init = test_support::sandbox_init_t::kNone;
    return options;
}

TEST(ProxyEnvironmentSandbox, DownloadsGoThroughTheFilesProxyUnlessARecordSaysDirect) {
    // When this returns false the test ends here, before anything is written below /etc.
    if (!test_support::in_sandbox(plain_sandbox())) {
        return;
    }
    test_support::http_test_server_t proxy;
    // One server plays both parts: a request line with the absolute URL is proxy traffic, one with
    // a bare path came directly.
    proxy.serve("http://crl.example/sandbox.crl", 200, std::string("through the proxy"));
    proxy.serve("/direct.crl", 200, std::string("direct"));
    test_support::write_file("/etc/kavor-environment",
                             "http_proxy=http://u:p@127.0.0.1:" + std::to_string(proxy.port()) + "\n");

    // boost::none leaves the choice of proxy open, so the file written above decides. The call
    // after it passes a record that is present but empty, which means a direct connection even
    // though the file names a proxy.
    const auto proxied = netlib::CHttpDownloader::Download("http://crl.example/sandbox.crl", 30, boost::none);
    EXPECT_EQ(std::string(proxied.begin(), proxied.end()), "through the proxy");
    const auto direct =
        netlib::CHttpDownloader::Download(proxy.url("/direct.crl"), 30, plug_common::ProxyConfig{});
    EXPECT_EQ(std::string(direct.begin(), direct.end()), "direct");

    const auto heads = proxy.requests();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].rfind("GET http://crl.example/sandbox.crl HTTP/1.1\r\n", 0), 0u) << heads[0];
    // The credentials come from the user and password in the file's proxy URL.
    EXPECT_NE(heads[0].find("Proxy-Authorization: Basic dTpw\r\n"), std::string::npos) << heads[0];
    EXPECT_EQ(heads[1].rfind("GET /direct.crl HTTP/1.1\r\n", 0), 0u) << heads[1];
}

}  // namespace
