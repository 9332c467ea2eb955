#include <openssl/pem.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NetLib/netlib/ssl/crl/crl_cache.h"
#include "NetLib/netlib/ssl/crl_download.h"
#include "tests/support/http_test_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

using netlib::ssl::SCrlDownloadSettings;
using netlib::ssl::crl::CrlCache;
using netlib::ssl::crl::CX509Crl;
using test_support::what_of;

const boost::optional<plug_common::ProxyConfig> kCrlDirect = plug_common::ProxyConfig{};

// The CRL stack of GetCertificateCrls, freed with its CRLs.
using crl_stack_t = std::unique_ptr<STACK_OF(X509_CRL), void (*)(STACK_OF(X509_CRL)*)>;

crl_stack_t crls_of(const SCrlDownloadSettings& settings, const test_support::TestCert& cert) {
    return crl_stack_t(
        netlib::ssl::GetCertificateCrls(settings, crypto::openssl::CX509(cert.NewReference()), 30),
        [](STACK_OF(X509_CRL) * crls) { sk_X509_CRL_pop_free(crls, X509_CRL_free); });
}

std::string crl_pem_of(const std::vector<unsigned char>& der) {
    std::shared_ptr<CX509Crl> crl = CX509Crl::FromDer(der.data(), der.size());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509_CRL(bio, crl->Get());
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    return pem;
}

// "/<n>-<name>" with a number of its own in the process: the CRL cache is the process's and keyed
// by URL, and a later server may get the port of an earlier one.
std::string fresh_crl_path(const std::string& name) {
    static int counter = 0;
    return "/" + std::to_string(++counter) + "-" + name;
}

// A CA with a CRL of its own, and leaves naming the CRL addresses a test gives.
class CrlDownloadTest : public ::testing::Test {
protected:
    CrlDownloadTest() : ca_("Kavor CRL CA"), crl_der_(ca_.IssueCrlDer()) {}

    test_support::TestCert leaf_naming(const std::vector<std::string>& crl_uris) {
        test_support::CertSpec spec;
        spec.common_name = "crl leaf";
        spec.crl_uris = crl_uris;
        return ca_.Issue(test_support::TestKey::Ec(), spec);
    }

    test_support::TestCa ca_;
    std::vector<unsigned char> crl_der_;
    test_support::http_test_server_t server_;
};

TEST_F(CrlDownloadTest, AnHttpsPointIsFetchedOverHttpAndCachedUnderThatUrl) {
    const std::string https_named_path = fresh_crl_path("https-named.crl");
    server_.serve(https_named_path, 200, crl_der_);
    const std::string named = "https://127.0.0.1:" + std::to_string(server_.port()) + https_named_path;
    const auto leaf = leaf_naming({named});
    const SCrlDownloadSettings settings(kCrlDirect, 0, boost::none);

    const auto crls = crls_of(settings, leaf);
    ASSERT_EQ(sk_X509_CRL_num(crls.get()), 1);
    EXPECT_EQ(X509_CRL_cmp(sk_X509_CRL_value(crls.get(), 0),
                           CX509Crl::FromDer(crl_der_.data(), crl_der_.size())->Get()),
              0);
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].rfind("GET " + https_named_path + " HTTP/1.1\r\n", 0), 0u);
    EXPECT_TRUE(CrlCache::Instance().Get(server_.url(https_named_path)));
    EXPECT_FALSE(CrlCache::Instance().Get(named));

    // The second lookup takes the cached CRL.
    EXPECT_EQ(sk_X509_CRL_num(crls_of(settings, leaf).get()), 1);
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(CrlDownloadTest, NamesAreReadAsPemOrDerAndUnsupportedSchemesSkipped) {
    const std::string pem_named_path = fresh_crl_path("pem-named.PEM");
    const std::string der_named_path = fresh_crl_path("der-named.crl");
    const std::string not_a_path = fresh_crl_path("not-a.crl");
    server_.serve(pem_named_path, 200, crl_pem_of(crl_der_));
    server_.serve(der_named_path, 200, crl_der_);
    const auto leaf = leaf_naming(
        {"ldap://directory.example/cn=crl", server_.url(pem_named_path), server_.url(der_named_path)});
    test_support::log_capture_t capture;
    const auto crls = crls_of(SCrlDownloadSettings(kCrlDirect, 0, boost::none), leaf);
    EXPECT_EQ(sk_X509_CRL_num(crls.get()), 2);
    EXPECT_NE(capture.bodies().find("WARN|URI schema [ldap] isn't supported. CRL will be skipped\n"),
              std::string::npos)
        << capture.bodies();
    EXPECT_NE(capture.bodies().find("Downloading CRL from: " + server_.url(pem_named_path) + "\n"),
              std::string::npos);

    // A body that is no CRL ends the whole lookup.
    server_.serve(not_a_path, 200, std::string("not a crl"));
    const auto broken = leaf_naming({server_.url(not_a_path), server_.url(der_named_path)});
    const std::string what =
        what_of([&] { crls_of(SCrlDownloadSettings(kCrlDirect, 3, boost::none), broken); });
    EXPECT_NE(what.find("Failed to call d2i_X509_CRL."), std::string::npos) << what;
    EXPECT_NE(what.find("Failed to download crls for: " + broken.SubjectText() + "."), std::string::npos)
        << what;
}

TEST_F(CrlDownloadTest, RetryableFailuresAreRetriedUntilTheRetryTimeIsUsed) {
    const std::string busy_path = fresh_crl_path("busy.crl");
    const std::string empty_path = fresh_crl_path("empty.crl");
    server_.serve(busy_path, 503, std::string("busy"));
    const std::string url = server_.url(busy_path);
    const auto leaf = leaf_naming({url});
    test_support::log_capture_t capture;
    const std::string what = what_of([&] { crls_of(SCrlDownloadSettings(kCrlDirect, 3, 3000u), leaf); });
    EXPECT_NE(what.find("Server error 503: Status"), std::string::npos) << what;
    EXPECT_NE(what.find("Failed to download CRL. URL: " + url), std::string::npos) << what;
    const std::string log = capture.bodies();
    // The first wait is 1 to 2 s.
    const std::string first = "WARN|Trying to download CRL from URL " + url + ". Retry [1], wait time [";
    EXPECT_NE(log.find(first), std::string::npos) << log;
    EXPECT_NE(log.find("]. Reason: 'Server error 503: Status'\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Retry [2], wait time ["), std::string::npos) << log;
    EXPECT_EQ(log.find("Retry [3]"), std::string::npos) << log;
    EXPECT_EQ(server_.requests().size(), 3u);

    // An empty body counts as 206 and is retried; without retry time the first failure ends it.
    server_.serve(empty_path, 200, std::string());
    const std::string empty = what_of([&] {
        netlib::ssl::DownloadCrl(SCrlDownloadSettings(kCrlDirect, 3, 0u), server_.url(empty_path), 30);
    });
    EXPECT_EQ(empty.rfind("Downloaded data is empty", 0), 0u) << empty;
    EXPECT_NE(empty.find("Failed to download CRL. URL: " + server_.url(empty_path)), std::string::npos);
}

TEST_F(CrlDownloadTest, FailuresThatAreNotRetriedSkipOnlyInModeThree) {
    const std::string missing_path = fresh_crl_path("missing.crl");
    const std::string url = server_.url(missing_path);
    const auto leaf = leaf_naming({url});
    test_support::log_capture_t capture;
    EXPECT_EQ(sk_X509_CRL_num(crls_of(SCrlDownloadSettings(kCrlDirect, 3, boost::none), leaf).get()), 0);
    EXPECT_NE(
        capture.bodies().find("WARN|Failed to download CRL. URL: " + url + ". Error is not retryable\n"),
        std::string::npos)
        << capture.bodies();
    for (const uint32_t mode : {0u, 1u, 2u}) {
        SCOPED_TRACE(mode);
        const std::string what =
            what_of([&] { crls_of(SCrlDownloadSettings(kCrlDirect, mode, boost::none), leaf); });
        EXPECT_EQ(what.rfind("Server error 404: Not Found", 0), 0u) << what;
        EXPECT_NE(what.find("Failed to download CRL. URL: " + url + ". Error is not retryable"),
                  std::string::npos);
    }
    EXPECT_EQ(capture.bodies().find("Trying to download CRL"), std::string::npos);

    // A failure of the downloader's own (here its proxy's address) is a runtime error: skipped
    // in mode 3 as well, and not retried.
    const boost::optional<plug_common::ProxyConfig> bad_proxy =
        plug_common::ProxyConfig{"http://a b", "", ""};
    EXPECT_TRUE(netlib::ssl::DownloadCrl(SCrlDownloadSettings(bad_proxy, 3, boost::none), url, 30).empty());
    EXPECT_NE(capture.bodies().find("WARN|Failed to download CRL. URL: " + url + "\n"), std::string::npos)
        << capture.bodies();
    const std::string what =
        what_of([&] { netlib::ssl::DownloadCrl(SCrlDownloadSettings(bad_proxy, 0, boost::none), url, 30); });
    EXPECT_NE(what.find("Failed to download: " + url), std::string::npos) << what;
    EXPECT_NE(what.find("Failed to download CRL. URL: " + url), std::string::npos) << what;
}

TEST(CrlRetryState, WaitsGrowAndStayWithinTheRemainingTime) {
    netlib::ssl::CCrlRetryState state(1000000);
    uint32_t base = 1000;
    for (uint32_t attempt = 1; attempt <= 9; ++attempt) {
        SCOPED_TRACE(attempt);
        const uint32_t before = state.GetRemainingMs();
        const uint32_t wait = state.NextWait();
        EXPECT_GE(wait, std::min({base, before, 120000u}));
        EXPECT_LE(wait, std::min({2 * base, before, 120000u}));
        EXPECT_EQ(state.GetRemainingMs(), before - wait);
        EXPECT_EQ(state.GetAttempt(), attempt);
        base = std::min(base * 2, 128000u);
    }
    netlib::ssl::CCrlRetryState small(1500);
    small.Consume(700);
    EXPECT_EQ(small.GetRemainingMs(), 800u);
    EXPECT_LE(small.NextWait(), 800u);
    small.Consume(5000);
    EXPECT_EQ(small.GetRemainingMs(), 0u);
    EXPECT_EQ(small.NextWait(), 0u);
}

TEST(CrlCache, KeepsACrlWhileItsDownloadUpdatesAndLiveTimeAllow) {
    const test_support::TestCa ca("Cache CA");
    const auto now = datetime::CDateTime::NowUtc();
    const auto make = [&](std::chrono::seconds last, std::chrono::seconds next) {
        test_support::CrlSpec spec;
        spec.last_update = last;
        spec.next_update = next;
        const auto der = ca.IssueCrlDer(spec);
        return CX509Crl::FromDer(der.data(), der.size());
    };
    struct {
        const char* url;
        std::chrono::seconds last_update;
        std::chrono::seconds next_update;
        long downloaded_ago;
        bool kept;
    } const cases[] = {
        {"http://cache.example/fresh.crl", -std::chrono::hours(1), std::chrono::hours(24), 60, true},
        {"http://cache.example/three-hours.crl", -std::chrono::hours(1), std::chrono::hours(24), 10800,
         false},
        {"http://cache.example/almost-three.crl", -std::chrono::hours(1), std::chrono::hours(24), 10790,
         true},
        {"http://cache.example/past-next.crl", -std::chrono::hours(2), -std::chrono::minutes(1), 60, false},
        {"http://cache.example/week-old.crl", -std::chrono::hours(168), std::chrono::hours(24), 60, false},
        {"http://cache.example/from-the-future.crl", -std::chrono::hours(1), std::chrono::hours(24), -3600,
         false},
    };
    CrlCache cache;
    test_support::log_capture_t capture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto crl = make(c.last_update, c.next_update);
        cache.Put(c.url, crl, datetime::CDateTime(now.GetUnixTime() - c.downloaded_ago, true));
        EXPECT_EQ(cache.Get(c.url) == crl, c.kept);
        // A dropped entry stays dropped.
        EXPECT_EQ(static_cast<bool>(cache.Get(c.url)), c.kept);
    }
    EXPECT_NE(capture.bodies().find("ERR |CrlCache: current time ["), std::string::npos) << capture.bodies();
    EXPECT_FALSE(cache.Get("http://cache.example/never.crl"));
}

TEST(X509Crl, ReadsDerAndPemAndItsUpdateTimes) {
    const test_support::TestCa ca("Parse CA");
    test_support::CrlSpec spec;
    spec.last_update = -std::chrono::hours(2);
    spec.next_update = std::chrono::hours(5);
    const auto der = ca.IssueCrlDer(spec);
    const int64_t now = datetime::CDateTime::NowUtc().GetUnixTime();
    const auto crl = CX509Crl::FromDer(der.data(), der.size());
    EXPECT_NEAR(static_cast<double>(crl->GetLastUpdate().GetUnixTime()), static_cast<double>(now - 7200), 5);
    EXPECT_NEAR(static_cast<double>(crl->GetNextUpdate().GetUnixTime()), static_cast<double>(now + 18000), 5);
    const std::string pem = crl_pem_of(der);
    EXPECT_EQ(X509_CRL_cmp(CX509Crl::FromPem(pem.data(), pem.size())->Get(), crl->Get()), 0);
    EXPECT_EQ(X509_CRL_cmp(CX509Crl::CreateDup(crl->Get())->Get(), crl->Get()), 0);

    const std::string bad_der =
        what_of([] { CX509Crl::FromDer(reinterpret_cast<const unsigned char*>("x"), 1); });
    EXPECT_NE(bad_der.find("Failed to call d2i_X509_CRL."), std::string::npos) << bad_der;
    EXPECT_NE(bad_der.find("Failed to parse CRL from der."), std::string::npos) << bad_der;
    const std::string bad_pem = what_of([] { CX509Crl::FromPem("x", 1); });
    EXPECT_NE(bad_pem.find("PEM_read_bio_X509_CRL"), std::string::npos) << bad_pem;
    EXPECT_NE(bad_pem.find("Failed to parse Crl Pem"), std::string::npos) << bad_pem;
}

}  // namespace
