// The plug-in chain verifier on a PKI made at test time: OpenSSL's own verification with the
// verifier's callbacks, CRLs served by a loopback HTTP server (also standing in for a proxy), a
// port that refuses for a CRL server that is down.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "CommonLib/crypto/openssl/ssl_verify_exc.h"
#include "NetLib/netlib/cert_verifier.h"
#include "tests/support/http_test_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

using plug_common::CCertVerifier;
using test_support::CertSpec;
using test_support::TestCa;
using test_support::TestCert;
using test_support::TestKey;

// How one verification ended: accepted, or the CSslVerifyExc's error and subject; and the
// error the caller's context was left with.
struct chain_outcome_t {
    bool accepted = false;
    int error = 0;
    std::string subject;
    int caller_error = -1;
};

// The trust a caller's context is made with: the CA certificates in its store (or in a hashed
// folder that the store looks up), its flags and the chain the peer sent.
struct chain_setup_t {
    std::vector<const TestCert*> trusted;
    std::string trusted_folder;
    unsigned long flags = X509_V_FLAG_CRL_CHECK;
    std::vector<const TestCert*> untrusted;
};

chain_outcome_t RunVerifier(CCertVerifier& verifier, const TestCert& leaf, const chain_setup_t& setup) {
    const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    for (const TestCert* cert : setup.trusted) {
        X509_STORE_add_cert(store.get(), cert->Get());
    }
    if (!setup.trusted_folder.empty()) {
        X509_STORE_load_locations(store.get(), nullptr, setup.trusted_folder.c_str());
    }
    X509_STORE_set_flags(store.get(), setup.flags);
    const std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> chain(
        sk_X509_new_null(), [](STACK_OF(X509) * s) { sk_X509_free(s); });
    sk_X509_push(chain.get(), leaf.Get());
    for (const TestCert* cert : setup.untrusted) {
        sk_X509_push(chain.get(), cert->Get());
    }
    const std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                                  &X509_STORE_CTX_free);
    X509_STORE_CTX_init(context.get(), store.get(), leaf.Get(), chain.get());
    chain_outcome_t outcome;
    try {
        verifier.Verify(context.get());
        outcome.accepted = true;
    } catch (const crypto::openssl::CSslVerifyExc& e) {
        outcome.error = e.GetError();
        outcome.subject = e.GetSubject();
    }
    outcome.caller_error = X509_STORE_CTX_get_error(context.get());
    return outcome;
}

boost::shared_ptr<plug_common::CCAVerificationParameters> Parameters(uint32_t mode,
                                                                     uint64_t live_time_hrs = 0,
                                                                     plug_common::ProxyConfig proxy = {}) {
    return boost::make_shared<plug_common::CCAVerificationParameters>(std::vector<std::string>(), mode,
                                                                      std::move(proxy), live_time_hrs);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One CA (EC keys: quick under the sanitizers) and leaves of it with the CRL points a test gives.
class CertVerifierTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ca_ = new TestCa("Verifier Test CA"); }
    static void TearDownTestSuite() { delete ca_; }

    static TestCert Leaf(const std::vector<std::string>& crl_uris, const std::string& name = "leaf") {
        CertSpec spec;
        spec.common_name = name;
        spec.dns_names = {name + ".test"};
        spec.crl_uris = crl_uris;
        return ca_->Issue(TestKey::Ec(), spec);
    }
    chain_outcome_t Run(uint32_t mode, const TestCert& leaf, uint64_t live_time_hrs = 0) {
        CCertVerifier verifier(Parameters(mode, live_time_hrs), "");
        return RunVerifier(verifier, leaf, setup_);
    }

    void SetUp() override { setup_.trusted = {&ca_->Cert()}; }

    static TestCa* ca_;
    chain_setup_t setup_;
    test_support::http_test_server_t server_;
};

TestCa* CertVerifierTest::ca_ = nullptr;

TEST_F(CertVerifierTest, AnUnreachableCrlFailsTheStrictModeAndIsIgnoredByTheOthers) {
    test_support::refusing_port_t down;
    const std::string url = down.url("/ca.crl");
    const TestCert leaf = Leaf({url});
    const std::string subject = leaf.SubjectText();
    const struct {
        uint32_t mode;
        bool accepted;
        std::string line;
    } cases[] = {
        {0, false, ""},
        {1, true, "Download CRL errors was ignored for cert: " + subject},
        {2, true, "Download CRL errors was ignored for cert: " + subject},
        {3, true, "All errors was ignored for cert: " + subject},
        {4, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        test_support::log_capture_t capture;
        const chain_outcome_t outcome = Run(c.mode, leaf);
        const std::string log = capture.bodies();
        EXPECT_EQ(outcome.accepted, c.accepted);
        EXPECT_EQ(outcome.error, c.accepted ? 0 : X509_V_ERR_UNABLE_TO_GET_CRL);
        EXPECT_EQ(outcome.caller_error, outcome.error);
        EXPECT_TRUE(Contains(log, "Verifying certificate [" + subject + "], Check CRL: true\n")) << log;
        EXPECT_TRUE(Contains(log, "Downloading crl for: " + subject + "(crl count: 1)\n")) << log;
        EXPECT_TRUE(Contains(log, "plugin_co| WARN|Failed to download crl. url: " + url + "\n")) << log;
        EXPECT_TRUE(Contains(log, "--tr:Failed to download: " + url + "\n")) << log;
        if (c.accepted) {
            EXPECT_TRUE(Contains(log, c.line + "\n")) << log;
            EXPECT_TRUE(Contains(log, "Verifying certificate ok.\n")) << log;
        } else {
            EXPECT_EQ(outcome.subject, subject);
            EXPECT_TRUE(Contains(log, "Verifying certificate [" + subject + "], Check CRL: true Failed.\n"))
                << log;
            EXPECT_FALSE(Contains(log, "was ignored")) << log;
        }
    }
}

TEST_F(CertVerifierTest, AServedCrlRevokesTheLeafItListsInEveryModeButTheLast) {
    const TestCert leaf = Leaf({server_.url("/ca.crl")});
    test_support::CrlSpec crl;
    crl.revoked_serials = {leaf.Serial()};
    server_.serve("/ca.crl", 200, ca_->IssueCrlDer(crl));
    for (const uint32_t mode : {0u, 1u, 2u}) {
        SCOPED_TRACE(mode);
        const chain_outcome_t outcome = Run(mode, leaf);
        EXPECT_FALSE(outcome.accepted);
        EXPECT_EQ(outcome.error, X509_V_ERR_CERT_REVOKED);
    }
    EXPECT_TRUE(Run(3, leaf).accepted);
    // Another leaf of the same CA is not on the list; every lookup downloads again.
    const TestCert other = Leaf({server_.url("/ca.crl")}, "other");
    EXPECT_TRUE(Run(0, other).accepted);
    EXPECT_EQ(server_.requests().size(), 5u);
}

TEST_F(CertVerifierTest, TheLeafsCrlMustBeYoungerThanTheLiveTime) {
    const TestCert leaf = Leaf({server_.url("/ca.crl")});
    test_support::CrlSpec two_days_old;
    two_days_old.last_update = -std::chrono::hours(48);
    server_.serve("/ca.crl", 200, ca_->IssueCrlDer(two_days_old));
    const struct {
        uint32_t mode;
        uint64_t hours;
        bool accepted;
        int error;
    } cases[] = {
        {0, 24, false, X509_V_ERR_CRL_HAS_EXPIRED},
        {1, 24, false, X509_V_ERR_CRL_HAS_EXPIRED},
        // Accepted by the callback: the CRL still goes through the standard check.
        {3, 24, true, X509_V_OK},
        {0, 72, true, X509_V_OK},
        {0, 0, true, X509_V_OK},  // no limit
        {0, UINT64_MAX, true, X509_V_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.hours));
        test_support::log_capture_t capture;
        const chain_outcome_t outcome = Run(c.mode, leaf, c.hours);
        EXPECT_EQ(outcome.accepted, c.accepted);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(Contains(capture.bodies(), "ERR |CRL of cert: " + leaf.SubjectText() +
                                                 " was last updated more than 24 hours ago"),
                  c.hours == 24)
            << capture.bodies();
    }
}

TEST_F(CertVerifierTest, OnlyTheLeafsCrlIsHeldToTheLiveTimeAndRootsNeedNone) {
    // Root -> sub CA -> leaf, every certificate checked: the sub CA's CRL (the root's) is two
    // days old, the leaf's (the sub CA's) fresh; the root itself names no CRL.
    CertSpec sub_spec;
    sub_spec.common_name = "Verifier Sub CA";
    sub_spec.not_after = std::chrono::hours(24 * 365);
    sub_spec.crl_uris = {server_.url("/root.crl")};
    const TestCa sub_ca = ca_->IssueSubCa(sub_spec);
    CertSpec leaf_spec;
    leaf_spec.common_name = "sub leaf";
    leaf_spec.crl_uris = {server_.url("/sub.crl")};
    const TestCert leaf = sub_ca.Issue(TestKey::Ec(), leaf_spec);
    test_support::CrlSpec two_days_old;
    two_days_old.last_update = -std::chrono::hours(48);
    server_.serve("/root.crl", 200, ca_->IssueCrlDer(two_days_old));
    server_.serve("/sub.crl", 200, sub_ca.IssueCrlDer());
    setup_.flags = X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL;
    setup_.untrusted = {&sub_ca.Cert()};

    test_support::log_capture_t capture;
    const chain_outcome_t outcome = Run(0, leaf, 24);
    const std::string log = capture.bodies();
    EXPECT_TRUE(outcome.accepted) << outcome.error << "\n" << log;
    EXPECT_TRUE(Contains(log, "Downloading crl for: " + ca_->Cert().SubjectText() + "(crl count: 0)\n"))
        << log;
    EXPECT_FALSE(Contains(log, "was ignored")) << log;
    EXPECT_FALSE(Contains(log, "ERR |")) << log;
    EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(CertVerifierTest, UnusableCrlPointsAreSkippedAndTheNextOneTried) {
    test_support::refusing_port_t down;
    server_.serve("/missing.crl", 404, "");
    server_.serve("/garbage.crl", 200, "not a CRL");
    server_.serve("/ca.crl", 200, ca_->IssueCrlDer());
    const std::vector<std::string> points = {"ldap://ldap.test/cn=CRL", down.url("/ca.crl"),
                                             server_.url("/missing.crl"), server_.url("/garbage.crl"),
                                             server_.url("/ca.crl")};
    const TestCert leaf = Leaf(points);
    test_support::log_capture_t capture;
    EXPECT_TRUE(Run(0, leaf).accepted);
    const std::string log = capture.bodies();
    EXPECT_TRUE(Contains(log, "Downloading crl for: " + leaf.SubjectText() + "(crl count: 5)\n")) << log;
    EXPECT_TRUE(Contains(log, "plugin_co| WARN|URI schema [ldap] doesn't supported. CRL will be skipped\n"))
        << log;
    for (const std::string& point : points) {
        SCOPED_TRACE(point);
        EXPECT_TRUE(Contains(log, "Downloading CRL from: " + point + "\n")) << log;
    }
    for (size_t i = 1; i < points.size(); ++i) {
        SCOPED_TRACE(points[i]);
        EXPECT_TRUE(Contains(log, "Creating HTTP client. URI: [" + points[i] + "]\n")) << log;
        EXPECT_EQ(Contains(log, "WARN|Failed to download crl. url: " + points[i] + "\n"), i < 4) << log;
    }
    EXPECT_TRUE(Contains(log, "Server error 404: Not Found\n")) << log;
    EXPECT_TRUE(Contains(log, ">>  |d2i_X509_CRL_bio\n")) << log;
    EXPECT_FALSE(Contains(log, "Creating HTTP client. URI: [ldap:")) << log;
}

TEST_F(CertVerifierTest, DownloadsThroughTheProxyWithItsCredentials) {
    // The CRL host does not resolve: only the proxy can fetch it.
    const std::string point = "http://crl.invalid/ca.crl";
    server_.serve(point, 200, ca_->IssueCrlDer());
    const TestCert leaf = Leaf({point});
    const std::string proxy = "http://127.0.0.1:" + std::to_string(server_.port());
    CCertVerifier verifier(Parameters(0, 0, {proxy, "user", "pass word"}), "");
    test_support::log_capture_t capture;
    EXPECT_TRUE(RunVerifier(verifier, leaf, setup_).accepted);
    const std::string log = capture.bodies();
    EXPECT_TRUE(Contains(log, "HTTP proxy: [" + proxy + "], has credentials: [true]\n")) << log;
    EXPECT_FALSE(Contains(log, "pass word")) << log;
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET " + point + " HTTP/1.1\r\n", 0), 0u) << requests[0];
    // "user:pass word" in Base64.
    EXPECT_TRUE(Contains(requests[0], "Proxy-Authorization: Basic dXNlcjpwYXNzIHdvcmQ=\r\n")) << requests[0];
}

TEST_F(CertVerifierTest, WithoutTheCrlFlagNoCrlIsLookedUp) {
    test_support::refusing_port_t down;
    const TestCert leaf = Leaf({down.url("/ca.crl")});
    setup_.flags = 0;
    test_support::log_capture_t capture;
    EXPECT_TRUE(Run(0, leaf).accepted);
    const std::string log = capture.bodies();
    EXPECT_TRUE(Contains(log, "Verifying certificate [" + leaf.SubjectText() + "], Check CRL: false\n"))
        << log;
    EXPECT_FALSE(Contains(log, "Downloading")) << log;
}

TEST_F(CertVerifierTest, AHostNameMustMatchTheLeaf) {
    const TestCert leaf = Leaf({}, "named");
    setup_.flags = 0;
    for (const char* host : {"named.test", "other.test"}) {
        SCOPED_TRACE(host);
        CCertVerifier verifier(Parameters(0), host);
        test_support::log_capture_t capture;
        const chain_outcome_t outcome = RunVerifier(verifier, leaf, setup_);
        EXPECT_EQ(outcome.error,
                  std::string(host) == "named.test" ? X509_V_OK : X509_V_ERR_HOSTNAME_MISMATCH);
        EXPECT_TRUE(Contains(capture.bodies(), std::string("Set server hostname: ") + host + ".\n"));
    }
}

TEST_F(CertVerifierTest, FindsIssuersThroughTheCallersCaFolder) {
    // A folder of hashed names, as OpenSSL's directory lookup reads it.
    test_support::temp_folder_t folder("kavor ca folder");
    char name[16];
    std::snprintf(name, sizeof(name), "%08lx.0", X509_subject_name_hash(ca_->Cert().Get()));
    const TestCert leaf = Leaf({server_.url("/ca.crl")});
    test_support::CrlSpec crl;
    crl.revoked_serials = {leaf.Serial()};
    server_.serve("/ca.crl", 200, ca_->IssueCrlDer(crl));
    setup_.trusted = {};
    setup_.trusted_folder = folder.path();
    EXPECT_EQ(Run(0, leaf).error, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    ca_->Cert().WritePem(folder.path() + "/" + name);
    // The CRL's signature checks out against the CA found there.
    EXPECT_EQ(Run(0, leaf).error, X509_V_ERR_CERT_REVOKED);
    EXPECT_TRUE(Run(0, Leaf({server_.url("/ca.crl")}, "fine")).accepted);
}

TEST_F(CertVerifierTest, RefusesAContextWithoutLeafAndAppliesKnownStatuses) {
    CCertVerifier verifier(Parameters(0), "");
    const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    const std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                                  &X509_STORE_CTX_free);
    X509_STORE_CTX_init(context.get(), store.get(), nullptr, nullptr);
    const std::string text = test_support::what_of([&] { verifier.Verify(context.get()); });
    EXPECT_EQ(text.substr(text.find('\n') + 1), "Failed to get certificate");

    EXPECT_FALSE(verifier.ApplyKnownStatus(context.get(), 0));
    test_support::log_capture_t capture;
    EXPECT_TRUE(verifier.ApplyKnownStatus(context.get(), 1));
    EXPECT_EQ(test_support::what_of([&] { verifier.ApplyKnownStatus(context.get(), 2); }),
              "Certificate revoked");
    EXPECT_EQ(X509_STORE_CTX_get_error(context.get()), X509_V_ERR_CERT_REVOKED);
    EXPECT_EQ(capture.bodies(),
              "         | Certificate is known to be good during previous step.\n"
              "         | ERR |Certificate is known to be revoked during previous step.\n");

    // An empty store is made on demand and kept.
    const auto made = verifier.GetStore();
    ASSERT_TRUE(made);
    EXPECT_EQ(verifier.GetStore(), made);
    const auto given = boost::make_shared<crypto::openssl::CCertVerifierStore>();
    verifier.SetVerifierStore(given);
    EXPECT_EQ(verifier.GetStore(), given);
}

}  // namespace
