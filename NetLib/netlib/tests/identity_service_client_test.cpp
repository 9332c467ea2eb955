#include "NetLib/netlib/identity_service_client.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonLib/text/base64.h"
#include "NetLib/netlib/ntlm_interface.h"
#include "NetLib/netlib/open_id_pam_authenticator.h"
#include "NetLib/netlib/openssl_ntlm_authenticator.h"
#include "NetLib/netlib/tests/identity_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/what_of.h"

namespace {

using netlib::CIdentityServiceClient;
using netlib::OpenIdConfiguration;

const char kNtlmFolder[] = KAVOR_NTLM_STANDIN_FOLDER;

// The first line of an exception's text.
std::string first_line_of(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

bool holds(const std::string& text, const std::string& needle) {
    return text.find(needle) != std::string::npos;
}

// The stand-in with a token route and a Negotiate route; the configuration names "localhost"
// and the discovery reached 127.0.0.1.
class IdentityServiceClientTest : public ::testing::Test {
protected:
    void start(web::json::value negotiate = web::json::value::null(),
               web::json::value token = web::json::value::null()) {
        if (token.is_null()) {
            token = token_route();
        }
        if (negotiate.is_null()) {
            negotiate = negotiate_route("", {401, 200});
        }
        const std::string script =
            test_support::service_script({{"/oauth/token", token}, {"/gss", negotiate}});
        service_ = std::make_unique<test_support::identity_service_t>(folder_.path(), script, pki_.leaf_pem(),
                                                                      pki_.key_pem());
        config_.token_endpoint = "https://localhost:" + std::to_string(service_->port()) + "/oauth/token?x=1";
        config_.gss_endpoint = "https://localhost:" + std::to_string(service_->port()) + "/gss";
        config_.resolvedHostname = "127.0.0.1";
    }
    static web::json::value token_route() {
        web::json::value route;
        route["kind"] = web::json::value::string("token");
        route["client_id"] = web::json::value::string(netlib::kIdentityServiceClientId);
        route["user"] = web::json::value::string("a b");
        route["password"] = web::json::value::string("p&=");
        route["code"] = web::json::value::string("a/b");
        return route;
    }
    static web::json::value negotiate_route(const std::string& domain, const std::vector<int>& statuses,
                                            int flags = -1) {
        web::json::value route;
        route["kind"] = web::json::value::string("negotiate");
        route["user"] = web::json::value::string("Alice");
        route["domain"] = web::json::value::string(domain);
        route["password"] = web::json::value::string("Pässword");
        route["code"] = web::json::value::string("a/b");
        web::json::value list = web::json::value::array();
        for (size_t i = 0; i < statuses.size(); ++i) {
            list[i] = statuses[i];
        }
        route["statuses"] = list;
        if (flags >= 0) {
            route["flags"] = flags;
        }
        return route;
    }
    std::string authenticate(const std::string& user, const std::string& domain, const std::string& password,
                             int32_t mechanism) {
        CIdentityServiceClient client(config_, pki_.ca_cert());
        return client.AuthenticateViaIdentityService(user, domain, password, mechanism, kNtlmFolder);
    }
    std::vector<test_support::recorded_request_t> requests_to(const std::string& target) const {
        std::vector<test_support::recorded_request_t> out;
        for (auto& request : test_support::read_requests(*service_)) {
            if (request.target == target) {
                out.push_back(request);
            }
        }
        return out;
    }

    test_support::temp_folder_t folder_{"kavor identity"};
    test_support::identity_pki_t pki_;
    std::unique_ptr<test_support::identity_service_t> service_;
    OpenIdConfiguration config_;
};

TEST_F(IdentityServiceClientTest, PamSendsTheEncodedPasswordGrantToTheResolvedAddress) {
    start();
    test_support::log_capture_t capture;
    EXPECT_EQ(authenticate("a b", ".", "p&=", 0), "token-for-a b");

    const auto requests = requests_to("/oauth/token");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "grant_type=password&username=a%20b&password=p%26%3D");
    EXPECT_EQ(requests[0].header("Host"), "localhost");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    const std::string basic = requests[0].header("Authorization");
    ASSERT_EQ(basic.rfind("Basic ", 0), 0u);
    EXPECT_EQ(util::base64_decode(basic.substr(6)), std::string(netlib::kIdentityServiceClientId) + ":");
    const std::string bodies = capture.bodies();
    EXPECT_TRUE(holds(bodies, "Using [PAM] authenticator.")) << bodies;
    EXPECT_TRUE(holds(bodies, "Using PAM authentication")) << bodies;
    EXPECT_TRUE(holds(bodies, "WARN|Ignoring domain param.")) << bodies;
    EXPECT_FALSE(holds(bodies, "p&=")) << bodies;
}

TEST_F(IdentityServiceClientTest, GssOverNtlmTradesTheCodeForAToken) {
    struct gss_case_t {
        std::string domain;
    };
    for (const gss_case_t& c : {gss_case_t{""}, gss_case_t{"TESTDOM"}}) {
        SCOPED_TRACE(c.domain);
        start(negotiate_route(c.domain, {401, 200}));
        test_support::log_capture_t capture;
        EXPECT_EQ(authenticate("Alice", c.domain, "Pässword", 2), "token-for-a/b");

        const auto gss = requests_to("/gss");
        ASSERT_EQ(gss.size(), 2u);
        EXPECT_EQ(gss[0].header("Host"), "localhost");
        EXPECT_EQ(gss[1].header("Authorization").rfind("Negotiate ", 0), 0u);
        const auto token = requests_to("/oauth/token");
        ASSERT_EQ(token.size(), 1u);
        EXPECT_EQ(token[0].body, "grant_type=urn:kavor:oauth:grant-type:gssapi&code=a%2Fb");
        const std::string bodies = capture.bodies();
        EXPECT_TRUE(holds(bodies, "Using [linux ntlm] authenticator.")) << bodies;
        EXPECT_TRUE(holds(bodies, "Server negotiate flags: 0xe2888235. Windows version: 10.0.19041"))
            << bodies;
    }
}

TEST_F(IdentityServiceClientTest, GssFailuresStopTheExchange) {
    struct failure_case_t {
        std::string name;
        std::vector<int> statuses;
        int flags;
        size_t requests;
        std::vector<std::string> texts;  // in the exception, in order
        std::string log_line;
    };
    const std::vector<failure_case_t> cases = {
        {"ntlm v1",
         {401, 200},
         1,
         1,
         {"NTLMv1 authentication is not supported.",
          "Failed to get next reply in openssl ntlm authenticator, state: Complete", "Failed to get token."},
         "Server negotiate flags: 0x00000001. Windows version is not set."},
        {"401 twice",
         {401, 401},
         -1,
         2,
         {"Failed to perform authentication.", "COpenIdGssAuthenticator::GetAuthCode"},
         "Authentication was not successful. Status code: 401, responseBody: [scripted 401], authenticator "
         "descr: "
         "'OpenSSL NTLM authenticator, state: Complete'"},
        {"403",
         {403},
         -1,
         1,
         {"Bad status code(403) for server challenge message.", "Failed to generate grant string."},
         "IdentityService making GSS authentication. authenticator: linux ntlm Failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(negotiate_route("", c.statuses, c.flags));
        test_support::log_capture_t capture;
        const std::string text = test_support::what_of([&] { authenticate("Alice", "", "Pässword", 2); });
        size_t at = 0;
        for (const std::string& piece : c.texts) {
            at = text.find(piece, at);
            EXPECT_NE(at, std::string::npos) << piece << "\n" << text;
        }
        EXPECT_TRUE(holds(capture.bodies(), c.log_line)) << capture.bodies();
        EXPECT_EQ(requests_to("/gss").size(), c.requests);
        EXPECT_TRUE(requests_to("/oauth/token").empty());
    }
}

TEST_F(IdentityServiceClientTest, APlainHttpTokenEndpointFailsBeforeAnyConnection) {
    start();
    config_.token_endpoint = "http://localhost:" + std::to_string(service_->port()) + "/oauth/token";
    test_support::log_capture_t capture;
    const std::string text = test_support::what_of([&] { authenticate("a b", "", "p&=", 0); });
    EXPECT_EQ(first_line_of(text), "Failed to perform authentication.");
    const std::string bodies = capture.bodies();
    const size_t at = bodies.find("ERR |Failed to send grant string.\n");
    ASSERT_NE(at, std::string::npos) << bodies;
    EXPECT_NE(bodies.find("Unable to send authentication token over an unsecured connection.", at),
              std::string::npos);
    EXPECT_TRUE(test_support::read_requests(*service_).empty());
}

TEST_F(IdentityServiceClientTest, ATokenAnswerWithoutAStringTokenFails) {
    web::json::value token = token_route();
    token["response"] = web::json::value::string(R"({"access_token": 17})");
    start(web::json::value::null(), token);
    const std::string text = test_support::what_of([&] { authenticate("a b", "", "p&=", 0); });
    EXPECT_TRUE(holds(text, "--tr:Failed to get access token from response.\n--tr:Failed to get token."))
        << text;
}

TEST_F(IdentityServiceClientTest, TheMechanismAndTheDomainChooseTheAuthenticator) {
    config_.token_endpoint = "https://idp.example:1/t";
    struct choice_case_t {
        int32_t mechanism;
        std::string domain;
        std::string error;  // the first line
    };
    const std::vector<choice_case_t> cases = {
        {1, "CORP", "Failed to create authenticator for the specified authentication mechanism: Kerberos."},
        {0, "CORP",
         "Failed to establish a connection: the server is not joined to the domain [CORP], or Pluggable "
         "Authentication Module (PAM) [true] is not enabled."},
        {7, "", "Unknown GSS security mechanism 7."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mechanism);
        const std::string text =
            test_support::what_of([&] { authenticate("u", c.domain, "p", c.mechanism); });
        EXPECT_EQ(first_line_of(text), c.error);
        EXPECT_TRUE(holds(text, "--tr:Failed to generate grant string.")) << text;
    }
    CIdentityServiceClient client(config_, nullptr);
    EXPECT_EQ(client.CreateOpenIdAuthenticator(1, "u", "", "p", "", "", "")->GetName(), "PAM");
    EXPECT_EQ(client.CreateOpenIdAuthenticator(2, "u", "", "p", "https://h/gss", "h", kNtlmFolder)->GetName(),
              "linux ntlm");
    client.SetGssAllowed(false);
    EXPECT_EQ(client.CreateOpenIdAuthenticator(2, "u", "", "p", "", "", ""), nullptr);
}

TEST(IdentityServiceClient, EndpointsTakeTheResolvedHost) {
    struct substitute_case_t {
        std::string host;
        std::string url;
        std::string expected;
    };
    const std::vector<substitute_case_t> cases = {
        {"10.1.2.3", "https://idp.example:8443/oauth/token?secret=1#f", "https://10.1.2.3:8443/oauth/token"},
        {"fd00::5", "https://user@idp.example:8443/t", "https://[fd00::5]:8443/t"},
        {"10.1.2.3", "https://idp.example/gss", "https://10.1.2.3:443/gss"},
        {"10.1.2.3", "http://idp.example/gss", "http://10.1.2.3:80/gss"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(netlib::SubstituteHostname(c.host, c.url), c.expected);
    }
    EXPECT_EQ(test_support::what_of([] { netlib::SubstituteHostname("h", "ftp://x/y"); }),
              "URL [ftp://x/y] names no port\n--tr:Failed to substitute hostname [h] to url [ftp://x/y].");

    OpenIdConfiguration config;
    config.resolvedHostname = "fd00::5";
    CIdentityServiceClient client(config, nullptr);
    EXPECT_EQ(client.GetGssEndpointUrl(), "");
    EXPECT_EQ(test_support::what_of([&] { client.GetTokenEndpointUrl(); }),
              "Token endpoint is not set.\n--tr:Failed to generate token endpoint.");
    config.token_endpoint = "https://idp.example:8443/t";
    config.gss_endpoint = "https://idp.example:8443/g";
    config.resolvedHostname = "";
    EXPECT_EQ(CIdentityServiceClient(config, nullptr).GetTokenEndpointUrl(), "https://idp.example:8443/t");
    EXPECT_EQ(CIdentityServiceClient(config, nullptr).GetGssEndpointUrl(), "https://idp.example:8443/g");
}

TEST(NtlmInterface, LoadsByNameOrFromTheFallbackDirectory) {
    {
        const std::string text = test_support::what_of([] { netlib::CNtlmInterface ntlm(""); });
        EXPECT_TRUE(holds(text, "--tr:Failed to load [libPerisk.so] library")) << text;
    }
    test_support::temp_folder_t empty("kavor ntlm");
    EXPECT_EQ(first_line_of(test_support::what_of([&] {
                  netlib::CNtlmInterface ntlm(empty.path());
              })).rfind("Failed to open library [" + empty.path() + "/libPerisk.so]", 0),
              0u);

    test_support::log_capture_t capture;
    { netlib::CNtlmInterface ntlm(kNtlmFolder); }
    const std::string bodies = capture.bodies();
    const std::string path = std::string(kNtlmFolder) + "/libPerisk.so";
    const size_t failover =
        bodies.find("Failed to load [libPerisk.so]. Failovering to absolute path [" + path + "]");
    ASSERT_NE(failover, std::string::npos) << bodies;
    const size_t loaded = bodies.find("Library [" + path + "] loaded.", failover);
    ASSERT_NE(loaded, std::string::npos) << bodies;
    EXPECT_NE(bodies.find("Is FIPS mode enabled in PeriskLib? [false].", loaded), std::string::npos)
        << bodies;
}

TEST(OpenSslNtlmAuthenticator, RunsNegotiateAuthenticateCompleteOnce) {
    identity::COpenSslNtlmAuthenticator ntlm("u", "d", "p", kNtlmFolder);
    EXPECT_EQ(ntlm.GetDescription(), "OpenSSL NTLM authenticator, state: Negotiate");
    const std::vector<unsigned char> negotiate = ntlm.GetNextReply({});
    ASSERT_GE(negotiate.size(), 12u);
    EXPECT_EQ(std::string(negotiate.begin(), negotiate.begin() + 8), std::string("NTLMSSP\0", 8));
    EXPECT_EQ(ntlm.GetNegotiateMessage(), negotiate);
    // A challenge that is no NTLM message still completes the exchange.
    EXPECT_EQ(first_line_of(test_support::what_of([&] {
                  ntlm.GetNextReply({1, 2, 3});
              })),
              "Not an NTLM message");
    EXPECT_TRUE(ntlm.IsComplete());
    EXPECT_EQ(test_support::what_of([&] { ntlm.GetNextReply({}); }),
              "Authentication is complete\n--tr:Failed to get next reply in openssl ntlm authenticator, "
              "state: Complete");
}

TEST(OpenIdPamAuthenticator, EncodesEverythingButUnreservedCharacters) {
    identity::COpenIdPamAuthenticator pam("Ü-._~/+", "", "a=b&c d");
    EXPECT_EQ(pam.GetAuthCode(), "grant_type=password&username=%C3%9C-._~%2F%2B&password=a%3Db%26c%20d");
    EXPECT_EQ(pam.GetName(), "PAM");
}

}  // namespace
