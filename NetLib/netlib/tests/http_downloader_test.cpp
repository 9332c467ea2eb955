#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "NetLib/netlib/http_downloader.h"
#include "NetLib/netlib/http_error_info.h"
#include "tests/support/http_test_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/what_of.h"

namespace {

using netlib::CHttpDownloader;
using test_support::what_of;

const boost::optional<plug_common::ProxyConfig> kDirect = plug_common::ProxyConfig{};

// The download exception of a failed Download, or a test failure.
CHttpDownloader::CDownloadException download_failure(const std::string& url, int64_t timeout = 30,
                                                     size_t limit = CHttpDownloader::kMaxBodyBytes) {
    try {
        CHttpDownloader::Download(url, timeout, kDirect, limit);
    } catch (const CHttpDownloader::CDownloadException& e) {
        return e;
    }
    ADD_FAILURE() << "no download exception for " << url;
    return CHttpDownloader::CDownloadException("none");
}

TEST(HttpDownloader, ReturnsTheBodyOfA200Answer) {
    test_support::http_test_server_t server;
    const std::vector<unsigned char> crl = {0x30, 0x00, 0xff, 0x0a};
    server.serve("/ca.crl", 200, crl);
    server.serve("/empty", 200, std::string());
    EXPECT_EQ(CHttpDownloader::Download(server.url("/ca.crl"), 30, kDirect), crl);
    EXPECT_EQ(CHttpDownloader::Download(server.url("/empty"), 30, kDirect), std::vector<unsigned char>());
    const auto heads = server.requests();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].rfind("GET /ca.crl HTTP/1.1\r\n", 0), 0u) << heads[0];
}

TEST(HttpDownloader, AnyOtherStatusFailsWithItsCodeAndReason) {
    test_support::http_test_server_t server;
    for (const int status : {204, 206, 302, 404, 503}) {
        SCOPED_TRACE(status);
        const std::string target = "/s" + std::to_string(status);
        server.serve(target, status, std::string("body"));
        test_support::log_capture_t capture;
        const auto e = download_failure(server.url(target));
        ASSERT_TRUE(e.HasHttpCode());
        EXPECT_EQ(e.GetHttpCode(), status);
        const std::string reason = status == 404 ? "Not Found" : "Status";
        EXPECT_EQ(std::string(e.what()), "Server error " + std::to_string(status) + ": " + reason);
        EXPECT_NE(capture.bodies().find("ERR |Failed to download: " + server.url(target) + "\n"),
                  std::string::npos)
            << capture.bodies();
    }
}

TEST(HttpDownloader, TransportFailuresCarryNoCode) {
    test_support::silent_port_t silent;
    test_support::log_capture_t capture;
    const auto timed_out = download_failure(silent.url("/c.crl"), 1);
    EXPECT_FALSE(timed_out.HasHttpCode());
    // The library's own text of the step that timed out (a cancellation would give the C
    // library's text for a time-out).
    EXPECT_EQ(std::string(timed_out.what()),
              "HTTP exception: Failed to read HTTP status line, error code: 110");
    EXPECT_EQ(what_of([&] { timed_out.GetHttpCode(); }),
              "CDownloadException: trying to get HTTP code that is missing");
    EXPECT_NE(capture.bodies().find("ERR |Failed to download: " + silent.url("/c.crl") + "\n"),
              std::string::npos);

    test_support::refusing_port_t refusing;
    const auto refused = download_failure(refusing.url("/c.crl"));
    EXPECT_FALSE(refused.HasHttpCode());
    const std::string what = refused.what();
    EXPECT_EQ(what.rfind("HTTP exception: ", 0), 0u) << what;
    EXPECT_NE(what.find(", error code: "), std::string::npos) << what;
}

TEST(HttpDownloader, ABodyAboveTheLimitFailsWithoutCode) {
    test_support::http_test_server_t server;
    server.serve("/big.crl", 200, std::string(101, 'x'));
    server.serve("/fits.crl", 200, std::string(100, 'x'));
    const auto e = download_failure(server.url("/big.crl"), 30, 100);
    EXPECT_FALSE(e.HasHttpCode());
    EXPECT_EQ(std::string(e.what()), "Downloaded data exceeds the limit of 100 bytes");
    EXPECT_EQ(CHttpDownloader::Download(server.url("/fits.crl"), 30, kDirect, 100).size(), 100u);
}

TEST(HttpDownloader, AnInvalidUrlFailsBeforeAnyConnection) {
    const std::string url = "http://127.0.0.1:1/a b.crl";
    test_support::log_capture_t capture;
    try {
        CHttpDownloader::Download(url, 30, kDirect);
        FAIL() << "no exception";
    } catch (const exc::runtime_exc_t& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("URL [" + url + "] is invalid", 0), 0u) << what;
        EXPECT_NE(what.find("Failed to download: " + url), std::string::npos) << what;
    }
    EXPECT_EQ(capture.bodies().find("ERR |"), std::string::npos) << capture.bodies();
    // A proxy endpoint that is no URI fails the client's creation the same way.
    const std::string bad_proxy = what_of([] {
        CHttpDownloader::Download("http://127.0.0.1:1/c.crl", 30,
                                  plug_common::ProxyConfig{"http://a b", "", ""});
    });
    EXPECT_NE(bad_proxy.find("Failed to download: http://127.0.0.1:1/c.crl"), std::string::npos) << bad_proxy;
}

TEST(HttpErrorInfo, TurnsLibraryErrorsIntoTexts) {
    const web::http::http_exception canceled(std::make_error_code(std::errc::operation_canceled), "canceled");
    EXPECT_EQ(netlib::CHttpErrorInfo(canceled).ToString(),
              "HTTP exception: " + std::generic_category().message(ETIMEDOUT) + ", error code: 110");

    const web::http::http_exception reset(std::make_error_code(std::errc::connection_reset),
                                          "reset: 104:\r\n\n");
    netlib::CHttpErrorInfo info(reset);
    EXPECT_EQ(info.ToString(), "HTTP exception: reset: 104:, error code: 104");
    EXPECT_EQ(std::string(info.ToException().what()), info.ToString());
    EXPECT_EQ(info.GetErrorCode(), std::errc::connection_reset);
    EXPECT_TRUE(info.MatchVerdict());
    info.AddTrueMarker(5);
    info.AddFalseMarker(104);
    EXPECT_FALSE(info.MatchVerdict());

    netlib::CHttpErrorInfo generic(std::runtime_error("plain: 7:\n"));
    EXPECT_EQ(generic.ToString(), "Generic HTTP exception: plain: 7:\n");
    EXPECT_FALSE(generic.MatchVerdict());
    generic.AddTrueMarker(7);
    EXPECT_TRUE(generic.MatchVerdict());
    EXPECT_EQ(what_of([&] { generic.GetErrorCode(); }), "Parameter is not available. Type: [std::errc]");
}

}  // namespace
