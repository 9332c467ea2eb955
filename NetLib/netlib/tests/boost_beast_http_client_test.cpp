/*
 * Drives CBoostBeastHttpClient against local HTTPS servers and checks both sides: what the client
 * returns, throws or logs, and what the server received. A fixture test describes its routes,
 * starts the service, connects a client and then reads back the recorded requests. Connecting and
 * requesting are separate steps, so some tests stop at RunConnect to examine failures before any
 * request. The tests at the end need no server and use no fixture.
 */
#include "NetLib/netlib/boost_beast_http_client.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/errors/kavor_internal_error.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/base64.h"
#include "NetLib/netlib/http_downloader.h"
#include "NetLib/netlib/tests/identity_test_support.h"
#include "tests/support/http_test_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using netlib::CBoostBeastHttpClient;
using netlib::CHttpDownloader;
using test_support::identity_pki_t;
using test_support::identity_service_t;
using test_support::read_requests;
using test_support::scripted_response_t;
using test_support::service_script;
using test_support::static_route;
using test_support::what_of;

const std::chrono::seconds kBeastTimeout(20);

// Members are destroyed in reverse order, so the service goes before the certificates and the
// folder it was started with.
class BoostBeastHttpClientTest : public ::testing::Test {
protected:
    // The stand-in serving `routes` with the fixture's certificate.
    identity_service_t& serve(const std::vector<std::pair<std::string, web::json::value>>& routes) {
        // The certificate and key are taken from `pki_` at this moment. A test that wants another
        // certificate has to replace `pki_` before it calls serve().
        service_ = std::make_unique<identity_service_t>(folder_.path(), service_script(routes),
                                                        pki_.leaf_pem(), pki_.key_pem());
        return *service_;
    }
    std::unique_ptr<CBoostBeastHttpClient> connected(const std::vector<std::string>& urls) {
        auto client = std::make_unique<CBoostBeastHttpClient>(urls, pki_.ca_cert(), kBeastTimeout);
        // RunConnect throws when no address works, so a client that is returned here is connected.
        client->RunConnect();
        return client;
    }

    test_support::temp_folder_t folder_{"kavor beast"};
    identity_pki_t pki_;
    std::unique_ptr<identity_service_t> service_;
};

// The text of the first line that holds `needle`, from the needle on; "" when none does.
std::string beast_line_from(const std::string& text, const std::string& needle) {
    // The result ends before the newline. If the match is on the last line, the second find gives
    // npos, and npos - at is still large enough for substr to run to the end of the text.
    const size_t at = text.find(needle);
    if (at == std::string::npos) {
        return "";
    }
    return text.substr(at, text.find('\n', at) - at);
}

TEST_F(BoostBeastHttpClientTest, TriesTheIpAddressFirstAndSendsTheNamedHostOnly) {
    identity_service_t& service = serve({{"/x", static_route({{200, "OK", "document"}})}});
    test_support::log_capture_t capture;
    // The named URL is listed first and the address second, so a client that kept the given order
    // would fail the check on the first logged attempt.
    auto client = connected({service.url("/x", "localhost"), service.url("/x")});

    const std::string first_try = "Trying to connect to 127.0.0.1:" + std::to_string(service.port());
    EXPECT_EQ(capture.bodies().find("Trying to connect to"), capture.bodies().find(first_try));
    // Name and endpoint come from different URLs: the connection goes to the address, while the
    // name is kept for the Host header.
    EXPECT_EQ(client->GetHost(), "localhost");
    EXPECT_EQ(client->GetConnectedEndpoint(), "127.0.0.1");
    EXPECT_EQ(client->Get(boost::none, "/x", {}), "document");

    const auto requests = read_requests(service);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/x");
    // The whole header list is compared, so one extra header sent by default would fail the test.
    const std::vector<std::pair<std::string, std::string>> only_host = {{"Host", "localhost"}};
    EXPECT_EQ(requests[0].headers, only_host);
}

TEST_F(BoostBeastHttpClientTest, IpOnlyUrlsTakeTheHostOfTheUrlThatAnswered) {
    identity_service_t& service = serve({{"/x", static_route({{200, "OK", "ok"}})}});
    test_support::refusing_port_t refusing;
    // The first URL points to a port that refuses, so the client has to move on to the second.
    // Neither URL has a name to prefer, and the Host header is the bare address without its port.
    auto client =
        connected({"https://127.0.0.1:" + std::to_string(refusing.port()) + "/x", service.url("/x")});
    EXPECT_EQ(client->GetHost(), "127.0.0.1");
    EXPECT_EQ(client->Post(boost::none, "/x", "a=1", {}), "ok");
    EXPECT_EQ(read_requests(service).at(0).header("Host"), "127.0.0.1");
}

TEST_F(BoostBeastHttpClientTest, EveryEndpointRefusingFailsAtConnectWithoutCode) {
    test_support::refusing_port_t first;
    test_support::refusing_port_t second;
    const std::vector<std::string> urls = {"https://127.0.0.1:" + std::to_string(first.port()) + "/x",
                                           "http://127.0.0.1:" + std::to_string(second.port()) + "/x"};
    test_support::log_capture_t capture;
    CBoostBeastHttpClient client(urls, pki_.ca_cert(), kBeastTimeout);
    try {
        client.RunConnect();
        FAIL() << "connected";
    } catch (const CHttpDownloader::CDownloadException& e) {
        // No HTTP exchange took place, so the exception carries no status code; the timeout test
        // below shows the case that does.
        EXPECT_FALSE(e.HasHttpCode());
        EXPECT_STREQ(e.what(), "HTTP downloader. 'Connect' failed: Connection refused");
    }
    const std::string bodies = capture.bodies();
    EXPECT_EQ(beast_line_from(bodies, "Failed to '"),
              "Failed to 'Connect' [127.0.0.1:" + std::to_string(first.port()) +
                  "]: 'Connection refused', going to the next address");
    // The first and the last occurrence are the same, so the line was logged once: after the first
    // of two addresses, and not after the last, which has no successor.
    EXPECT_EQ(bodies.find("going to the next address"), bodies.rfind("going to the next address"));
    const std::string unconnected = what_of<exc::CKavorInternalError>([&] { client.GetHost(); });
    // Only the first line is compared, because the exception's text may continue with trace lines.
    EXPECT_EQ(unconnected.substr(0, unconnected.find('\n')),
              "Cannot get host on unconnected Boost Beast HTTP client");
}

TEST_F(BoostBeastHttpClientTest, AServerThatNeverCompletesTheHandshakeTimesOutWith408) {
    test_support::silent_port_t silent;
    // Two seconds instead of kBeastTimeout, because this test has to wait for the whole limit to
    // pass.
    CBoostBeastHttpClient client({"https://127.0.0.1:" + std::to_string(silent.port()) + "/x"},
                                 pki_.ca_cert(), std::chrono::seconds(2));
    try {
        client.RunConnect();
        FAIL() << "connected";
    } catch (const CHttpDownloader::CDownloadException& e) {
        ASSERT_TRUE(e.HasHttpCode());
        // The code does not come from a server, which sent nothing; the client reports its own
        // time-out as 408.
        EXPECT_EQ(e.GetHttpCode(), 408);
        EXPECT_STREQ(e.what(), "Failed to download: timeout");
    }
}

TEST_F(BoostBeastHttpClientTest, ACertificateForAnotherHostFailsTheHandshake) {
    // The service and the client both use this new authority, so the issuer is trusted and the
    // name in the certificate is what fails.
    pki_ = identity_pki_t({"other.example"}, {});
    identity_service_t& service = serve({{"/x", static_route({{200, "OK", "ok"}})}});
    CBoostBeastHttpClient client({service.url("/x")}, pki_.ca_cert(), kBeastTimeout);
    const std::string text = what_of<CHttpDownloader::CDownloadException>([&] { client.RunConnect(); });
    // rfind with position 0 tests for a prefix. The reason after it is the TLS library's wording
    // and is left open.
    EXPECT_EQ(text.rfind("HTTP downloader. 'Handshake' failed: ", 0), 0u) << text;
}

TEST_F(BoostBeastHttpClientTest, OnlyTwoHundredsReturnTheBody) {
    struct status_case_t {
        int status;
        std::string reason;
        std::string error;  // empty: the body comes back
    };
    // 299 and 300 sit on both sides of the boundary: the first returns the body, the second
    // throws. The unusual reason texts show that the message repeats what the server sent.
    const std::vector<status_case_t> cases = {
        {200, "OK", ""},
        {299, "Fine", ""},
        {300, "Pick One", "Server error 300: Pick One"},
        {404, "Nowhere", "Server error 404: Nowhere"},
    };
    std::vector<std::pair<std::string, web::json::value>> routes;
    for (const auto& c : cases) {
        routes.emplace_back("/" + std::to_string(c.status), static_route({{c.status, c.reason, "body"}}));
    }
    identity_service_t& service = serve(routes);
    // Connecting sends no request, so "/x" needs no route here. One client serves all the cases,
    // so the 404 request also shows that it can be used again after the failure on 300.
    auto client = connected({service.url("/x", "localhost")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string target = "/" + std::to_string(c.status);
        if (c.error.empty()) {
            EXPECT_EQ(client->Get(boost::none, target, {}), "body");
        } else {
            test_support::log_capture_t capture;
            try {
                client->Get(boost::none, target, {});
                FAIL() << "no failure";
            } catch (const exc::runtime_exc_t& e) {
                EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
            }
            // The failure is logged as a warning in addition to being thrown, and the log line
            // carries the same error text.
            EXPECT_NE(capture.bodies().find("WARN|Failed to do GET request, exc: " + c.error),
                      std::string::npos)
                << capture.bodies();
        }
    }
}

TEST_F(BoostBeastHttpClientTest, HeaderMapReplacesHostAndTheBodySetsTheFormType) {
    identity_service_t& service = serve({{"/token", static_route({{200, "OK", "ok"}})}});
    auto client = connected({service.url("/token", "localhost")});
    // Both sources of a header compete here: the Host in the map wins over the host argument,
    // while the Content-Type in the map loses to the form type set for a body.
    client->Post(std::string("configured.example"), "/token", "grant=1",
                 {{"Content-Type", "text/plain"}, {"Host", "mapped.example"}, {"X-Extra", "v"}});
    client->Post(std::string("configured.example"), "/token", "a", {});

    const auto requests = read_requests(service);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Host"), "mapped.example");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // "grant=1" has 7 characters.
    EXPECT_EQ(requests[0].header("Content-Length"), "7");
    EXPECT_EQ(requests[0].header("X-Extra"), "v");
    EXPECT_EQ(requests[0].body, "grant=1");
    // With an empty map the host argument takes effect, although the client connected with
    // "localhost".
    EXPECT_EQ(requests[1].header("Host"), "configured.example");
}

TEST_F(BoostBeastHttpClientTest, NegotiateTakesTheTokenOnlyFromANegotiateChallenge) {
    // The bytes 1, 2, 3 encode to "AQID" and 250 to "+g==". The last one yields a '+', which the
    // URL-safe alphabet would write as '-'.
    const std::vector<unsigned char> offered = {1, 2, 3, 250};
    // Put into `received` before each call, so an unchanged {9, 9} afterwards proves that the
    // client did not touch the output.
    const std::vector<unsigned char> before = {9, 9};
    struct negotiate_case_t {
        std::string name;
        std::vector<std::pair<std::string, std::string>> headers;
        std::vector<unsigned char> expected;
    };
    // Only a Negotiate challenge with a token replaces the bytes. The scheme alone, another scheme
    // and a missing header leave them as they were.
    const std::vector<negotiate_case_t> cases = {
        {"negotiate",
         {{"WWW-Authenticate", "Negotiate " + util::base64_encode(std::string("\x05\x06", 2))}},
         {5, 6}},
        {"bare", {{"WWW-Authenticate", "Negotiate"}}, before},
        {"basic", {{"WWW-Authenticate", "Basic realm=x"}}, before},
        {"none", {}, before},
    };
    std::vector<std::pair<std::string, web::json::value>> routes;
    for (const auto& c : cases) {
        routes.emplace_back("/" + c.name, static_route({{401, "Unauthorized", "body " + c.name, c.headers}}));
    }
    identity_service_t& service = serve(routes);
    auto client = connected({service.url("/x", "localhost")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> received = before;
        std::string body;
        // A 401 is a normal step of this exchange, so the status is returned and the body is
        // filled in; Get throws for such a status.
        EXPECT_EQ(
            client->SendNegotiateMessage(std::string("idp.example"), "/" + c.name, offered, received, body),
            401);
        EXPECT_EQ(received, c.expected);
        EXPECT_EQ(body, "body " + c.name);
    }
    const auto requests = read_requests(service);
    ASSERT_EQ(requests.size(), cases.size());
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Host"), "idp.example");
    EXPECT_EQ(requests[0].header("Authorization"), "Negotiate AQID+g==");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].header("Content-Length"), "<none>");
}

TEST_F(BoostBeastHttpClientTest, ABodyAboveEightMebibytesFailsTheRead) {
    // The body has 8388609 bytes, one more than 8 MiB, so it is the smallest that breaks the
    // limit.
    identity_service_t& service =
        serve({{"/big", static_route({{200, "OK", std::string(8 * 1024 * 1024 + 1, 'b')}})}});
    auto client = connected({service.url("/big", "localhost")});
    try {
        client->Get(boost::none, "/big", {});
        FAIL() << "read the body";
    } catch (const CHttpDownloader::CDownloadException& e) {
        // The server answered 200, but the failure happened while reading, so no status code is
        // attached.
        EXPECT_FALSE(e.HasHttpCode());
        const std::string text = e.what();
        // The text is checked in two parts around the byte count, so the test does not depend on
        // how much was read before the limit stopped it.
        EXPECT_EQ(text.rfind("HTTP downloader. 'Read with bytes transferred: [", 0), 0u) << text;
        EXPECT_NE(text.find("]' failed: body limit exceeded"), std::string::npos) << text;
    }
}

// RunConnect is never called, so nothing contacts port 1. The inner braces destroy the client
// while the capture is still active, and the destructor's failure has to appear in the log, not as
// an exception.
TEST(BoostBeastHttpClient, DestroyingAnUnconnectedClientLogsTheShutdownFailure) {
    test_support::log_capture_t capture;
    { CBoostBeastHttpClient client({"https://127.0.0.1:1/x"}, nullptr, std::chrono::seconds(1)); }
    const std::string bodies = capture.bodies();
    const size_t at = bodies.find("ERR |At ~CBoostBeastHttpClient\n");
    ASSERT_NE(at, std::string::npos) << bodies;
    // The search starts at the destructor's line, so the reason has to follow it.
    EXPECT_NE(
        bodies.find("ERR |Failed to shutdown the socket in Boost Beast HTTP client: Bad file descriptor", at),
        std::string::npos)
        << bodies;
}

TEST(BoostBeastHttpClient, EmptyUrlListsFailWithTheirTraceLines) {
    // Create and the constructor each refuse an empty list with their own text. The list in the
    // trace line is empty too, which leaves only the full stop after "urls: ".
    EXPECT_EQ(what_of([] { CBoostBeastHttpClient::Create({}, nullptr); }),
              "No urls provided.\n--tr:Failed to Create http client for urls: .");
    EXPECT_EQ(what_of([] { CBoostBeastHttpClient({}, nullptr, std::chrono::seconds(1)); }),
              "No URLs are provided\n--tr:Failed to create boost beast http client");
}

TEST(BoostBeastHttpClient, ToUrlHostBracketsIpv6Only) {
    // The zone id stays inside the brackets unchanged, and names and IPv4 addresses pass through
    // as they are. Both functions run over the same table, so they have to agree.
    const std::vector<std::pair<std::string, std::string>> cases = {{"::1", "[::1]"},
                                                                    {"fe80::1%eth0", "[fe80::1%eth0]"},
                                                                    {"10.0.0.1", "10.0.0.1"},
                                                                    {"idp.example", "idp.example"}};
    for (const auto& c : cases) {
        EXPECT_EQ(netlib::ToUrlHost(c.first), c.second);
        EXPECT_EQ(netlib::FormatHostForUrl(c.first), c.second);
    }
}

}  // namespace
