#include <openssl/ocsp.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NetLib/netlib/ssl/certificate_status_cache.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_direct_requester.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_response_applier.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_utils.h"
#include "tests/support/http_test_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/ocsp_test_responses.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

using netlib::ssl::CCertificateStatusCache;
using netlib::ssl::SCertificateStatus;
using netlib::ssl::ocsp::COcspDirectRequester;
using netlib::ssl::ocsp::COcspResponseApplier;
using test_support::what_of;

crypto::openssl::CX509 holder_of(const test_support::TestCert& cert) {
    return crypto::openssl::CX509(cert.NewReference());
}

const boost::optional<plug_common::ProxyConfig> kNoProxy = plug_common::ProxyConfig{};

// A CA and leaves issued with the OCSP addresses a test gives.
class OcspTest : public ::testing::Test {
protected:
    OcspTest() : ca_("Kavor OCSP CA") {}

    test_support::TestCert leaf_with(const std::vector<std::string>& ocsp_urls,
                                     const std::string& name = "leaf") {
        test_support::CertSpec spec;
        spec.common_name = name;
        spec.ocsp_uris = ocsp_urls;
        return ca_.Issue(test_support::TestKey::Ec(), spec);
    }
    std::vector<unsigned char> answer_for(const test_support::TestCert& leaf,
                                          int status = V_OCSP_CERTSTATUS_GOOD,
                                          const EVP_MD* digest = EVP_sha1()) {
        test_support::OcspAnswerSpec answer;
        test_support::OcspSingleSpec single;
        single.cert = &leaf;
        single.status = status;
        single.digest = digest;
        answer.singles.push_back(single);
        return test_support::MakeOcspResponseDer(ca_, answer);
    }
    std::shared_ptr<netlib::ssl::ocsp::COcspResponse> parse(const std::vector<unsigned char>& der) {
        return netlib::ssl::ocsp::ParseOcspResponse(der.data(), der.size());
    }
    SCertificateStatus status_in(const std::vector<unsigned char>& der, const test_support::TestCert& leaf) {
        return COcspResponseApplier(parse(der)).FindCertStatus(holder_of(leaf), issuer());
    }
    crypto::openssl::CX509 issuer() const { return holder_of(ca_.Cert()); }

    test_support::TestCa ca_;
};

// The nonce extension of a DER request, or "" without one.
std::string nonce_of_request(const std::string& der) {
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    OCSP_REQUEST* request = d2i_OCSP_REQUEST(nullptr, &cursor, static_cast<long>(der.size()));
    if (request == nullptr) {
        return "";
    }
    std::string nonce;
    const int index = OCSP_REQUEST_get_ext_by_NID(request, NID_id_pkix_OCSP_Nonce, -1);
    if (index >= 0) {
        const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(OCSP_REQUEST_get_ext(request, index));
        nonce.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                     static_cast<size_t>(ASN1_STRING_length(value)));
    }
    OCSP_REQUEST_free(request);
    return nonce;
}

TEST(OcspUtils, ConvertsTimesIdsAndNames) {
    ASN1_TIME* day_one = ASN1_TIME_new();
    ASSERT_EQ(ASN1_TIME_set_string(day_one, "19700102000000Z"), 1);
    EXPECT_EQ(netlib::ssl::ocsp::Asn1TimeToUnixTime(day_one), 86400);
    ASN1_TIME_free(day_one);
    const int64_t before = std::time(nullptr);
    const int64_t now = netlib::ssl::ocsp::Asn1TimeToUnixTime(nullptr);
    EXPECT_GE(now, before);
    EXPECT_LE(now, std::time(nullptr));

    EXPECT_EQ(netlib::ssl::ocsp::NidToLongName(NID_sha256), "sha256");
    ASN1_STRING* text = ASN1_STRING_type_new(V_ASN1_UTF8STRING);
    ASN1_STRING_set(text, "K\xc3\xa4se", 5);
    EXPECT_EQ(netlib::ssl::ocsp::Asn1StringToUtf8(text), "K\xc3\xa4se");
    ASN1_STRING_free(text);

    const test_support::TestCa ca("Id CA");
    test_support::CertSpec spec;
    spec.serial = 0x1234;
    const auto leaf = ca.Issue(test_support::TestKey::Ec(), spec);
    const auto sha1 = netlib::ssl::ocsp::CreateOcspCertId(holder_of(leaf), holder_of(ca.Cert()), EVP_sha1());
    const auto sha256 =
        netlib::ssl::ocsp::CreateOcspCertId(holder_of(leaf), holder_of(ca.Cert()), EVP_sha256());
    EXPECT_EQ(netlib::ssl::ocsp::GetCertIdHashNid(*sha1), NID_sha1);
    EXPECT_EQ(netlib::ssl::ocsp::GetCertIdHashNid(*sha256), NID_sha256);
    const std::string described = netlib::ssl::ocsp::CertIdToString(*sha1);
    EXPECT_EQ(described.rfind("Hash Algorithm: 64(sha1)\nIssuer Key Hash: ", 0), 0u) << described;
    EXPECT_NE(described.find("\nIssuer Name Hash: "), std::string::npos) << described;
    EXPECT_EQ(described.substr(described.size() - 20), "Serial Number: 1234\n") << described;
}

TEST(OcspUtils, ARequestOwnsItsIdAndCarriesANonce) {
    const test_support::TestCa ca("Request CA");
    const auto leaf = ca.Issue(test_support::TestKey::Ec(), test_support::CertSpec());
    const auto id = netlib::ssl::ocsp::CreateOcspCertId(holder_of(leaf), holder_of(ca.Cert()), EVP_sha1());
    const auto request = netlib::ssl::ocsp::CreateOcspRequest(id);
    EXPECT_EQ(id->Get(), nullptr);
    const auto der = request->ToDer();
    EXPECT_EQ(nonce_of_request(std::string(der.begin(), der.end())).size(), 18u);  // OCTET STRING of 16 bytes
    EXPECT_EQ(OCSP_request_onereq_count(request->Get()), 1);
}

TEST_F(OcspTest, OpensslResponderAnswersGoodAndTheAnswerGoesIntoTheCache) {
    test_support::openssl_ocsp_responder_t responder(ca_, {{0x7a01, 'V'}, {0x7a02, 'R'}});
    test_support::CertSpec spec;
    spec.serial = 0x7a01;
    spec.ocsp_uris = {responder.url()};
    const auto good = ca_.Issue(test_support::TestKey::Ec(), spec);
    spec.serial = 0x7a02;
    const auto revoked = ca_.Issue(test_support::TestKey::Ec(), spec);

    COcspDirectRequester requester(kNoProxy, 30);
    test_support::log_capture_t capture;
    const auto response = requester.RequestOcsp(holder_of(good), issuer());
    ASSERT_TRUE(response) << capture.bodies();
    EXPECT_NE(capture.bodies().find("Process ocsp url: " + responder.url() + "\n"), std::string::npos);
    const auto basic = response->GetBasicResponse();
    EXPECT_GE(OCSP_BASICRESP_get_ext_by_NID(basic->Get(), NID_id_pkix_OCSP_Nonce, -1), 0);

    const COcspResponseApplier applier(response);
    const SCertificateStatus status = applier.FindCertStatus(holder_of(good), issuer());
    EXPECT_EQ(status.status, netlib::ssl::kRevokeStatusGood);
    EXPECT_EQ(status.source, netlib::ssl::kRevokeStatusSourceOcsp);
    EXPECT_EQ(status.reason, "");
    EXPECT_GT(status.thisUpdate, 0);
    CCertificateStatusCache cache;
    EXPECT_EQ(cache.Lookup(holder_of(good), issuer()).status, netlib::ssl::kRevokeStatusUnknown);
    applier.ApplyToCache(cache);
    const SCertificateStatus cached = cache.Lookup(holder_of(good), issuer());
    EXPECT_EQ(cached.status, netlib::ssl::kRevokeStatusGood);
    EXPECT_EQ(cached.thisUpdate, status.thisUpdate);

    const auto revoked_response = requester.RequestOcsp(holder_of(revoked), issuer());
    ASSERT_TRUE(revoked_response);
    const SCertificateStatus revoked_status =
        COcspResponseApplier(revoked_response).FindCertStatus(holder_of(revoked), issuer());
    EXPECT_EQ(revoked_status.status, netlib::ssl::kRevokeStatusRevoked);
    EXPECT_EQ(revoked_status.reason, "(UNKNOWN)");

    // The direct transport reaches the same responder.
    const auto direct =
        requester.SendRequest(*netlib::ssl::ocsp::CreateOcspRequest(
                                  netlib::ssl::ocsp::CreateOcspCertId(holder_of(good), issuer(), EVP_sha1())),
                              responder.url());
    ASSERT_TRUE(direct);
    EXPECT_EQ(COcspResponseApplier(direct).FindCertStatus(holder_of(good), issuer()).status,
              netlib::ssl::kRevokeStatusGood);
}

TEST_F(OcspTest, AFailingResponderPassesTheSameRequestToTheNext) {
    test_support::http_test_server_t failing;
    test_support::http_test_server_t answering;
    failing.serve("/ocsp", 500, std::string("down"));
    const auto leaf = leaf_with({failing.url("/ocsp"), answering.url("/ocsp")});
    // An answer without nonce is accepted.
    answering.serve("/ocsp", 200, answer_for(leaf));

    test_support::log_capture_t capture;
    const auto response = COcspDirectRequester(kNoProxy, 30).RequestOcsp(holder_of(leaf), issuer());
    ASSERT_TRUE(response) << capture.bodies();
    EXPECT_EQ(COcspResponseApplier(response).FindCertStatus(holder_of(leaf), issuer()).status,
              netlib::ssl::kRevokeStatusGood);
    EXPECT_NE(capture.bodies().find(
                  "WARN|Failed to send ocsp request via cpp rest to URL: " + failing.url("/ocsp") + "\n"),
              std::string::npos)
        << capture.bodies();
    EXPECT_NE(capture.bodies().find("Server error 500: Status"), std::string::npos) << capture.bodies();

    const auto failed_heads = failing.requests();
    const auto answered_bodies = answering.bodies();
    ASSERT_EQ(failed_heads.size(), 1u);
    ASSERT_EQ(answered_bodies.size(), 1u);
    EXPECT_EQ(failed_heads[0].rfind("POST /ocsp HTTP/1.1\r\n", 0), 0u) << failed_heads[0];
    EXPECT_NE(failed_heads[0].find("Content-Type:application/ocsp-request\r\n"), std::string::npos)
        << failed_heads[0];
    EXPECT_EQ(failing.bodies()[0], answered_bodies[0]);
    EXPECT_FALSE(nonce_of_request(answered_bodies[0]).empty());
}

TEST_F(OcspTest, AWrongNonceEndsTheSearchWithoutResult) {
    test_support::http_test_server_t wrong;
    test_support::http_test_server_t next;
    const auto leaf = leaf_with({wrong.url("/ocsp"), next.url("/ocsp")}, "nonce leaf");
    test_support::OcspAnswerSpec answer;
    test_support::OcspSingleSpec single;
    single.cert = &leaf;
    answer.singles.push_back(single);
    answer.nonce = std::vector<unsigned char>(16, 0x5a);
    wrong.serve("/ocsp", 200, test_support::MakeOcspResponseDer(ca_, answer));
    next.serve("/ocsp", 200, answer_for(leaf));

    test_support::log_capture_t capture;
    EXPECT_FALSE(COcspDirectRequester(kNoProxy, 30).RequestOcsp(holder_of(leaf), issuer()));
    EXPECT_TRUE(next.requests().empty());
    EXPECT_NE(capture.bodies().find("ERR |Failed to get ocsp direct response for certificate: " +
                                    leaf.SubjectText()),
              std::string::npos)
        << capture.bodies();
    EXPECT_NE(capture.bodies().find("OCSP nonce in the response is different from nonce in request!"),
              std::string::npos);
    EXPECT_NE(capture.bodies().find("Request ocsp for " + leaf.SubjectText() + " Failed."), std::string::npos)
        << capture.bodies();
}

TEST_F(OcspTest, ResponsesWithoutUsableAnswerAreSkipped) {
    const auto bare = leaf_with({}, "no ocsp");
    test_support::log_capture_t capture;
    EXPECT_FALSE(COcspDirectRequester(kNoProxy, 30).RequestOcsp(holder_of(bare), issuer()));
    EXPECT_NE(capture.bodies().find("No ocsp urls provided for " + bare.SubjectText() + "\n"),
              std::string::npos);

    test_support::http_test_server_t server;
    test_support::OcspAnswerSpec later;
    later.response_status = OCSP_RESPONSE_STATUS_TRYLATER;
    server.serve("/later", 200, test_support::MakeOcspResponseDer(ca_, later));
    server.serve("/empty", 200, std::string());
    const auto leaf = leaf_with({server.url("/later"), server.url("/empty")}, "skipped");
    EXPECT_FALSE(COcspDirectRequester(kNoProxy, 30).RequestOcsp(holder_of(leaf), issuer()));
    EXPECT_NE(capture.bodies().find("WARN|No basic response provided.\n"), std::string::npos)
        << capture.bodies();
    EXPECT_NE(capture.bodies().find("WARN|Failed to send ocsp request via cpp rest to URL: " +
                                    server.url("/empty")),
              std::string::npos);
    EXPECT_NE(capture.bodies().find("No ocsp url was suitable.\n"), std::string::npos) << capture.bodies();

    EXPECT_EQ(what_of([&] {
                  COcspResponseApplier applier(parse(test_support::MakeOcspResponseDer(ca_, later)));
              }).rfind("Bad ocsp response status: 3", 0),
              0u);
    EXPECT_FALSE(COcspDirectRequester(kNoProxy, 30)
                     .SendRequest(*netlib::ssl::ocsp::CreateOcspRequest(netlib::ssl::ocsp::CreateOcspCertId(
                                      holder_of(leaf), issuer(), EVP_sha1())),
                                  "https://127.0.0.1:1/"));
    EXPECT_NE(capture.bodies().find("WARN|Ignoring OCSP url [https://127.0.0.1:1/]: SSL is not supported\n"),
              std::string::npos);
}

TEST_F(OcspTest, SingleResponsesGiveTheirStatusOnlyWithinTheirValidity) {
    const auto leaf = leaf_with({});
    const auto other = leaf_with({}, "other");
    struct {
        const char* name;
        int status;
        int reason;
        std::chrono::seconds this_update;
        std::chrono::seconds next_update;
        bool has_next;
        netlib::ssl::ERevokeStatus expected;
        const char* reason_text;
    } const cases[] = {
        {"good", V_OCSP_CERTSTATUS_GOOD, -1, -std::chrono::minutes(1), std::chrono::hours(1), true,
         netlib::ssl::kRevokeStatusGood, ""},
        {"good without next update", V_OCSP_CERTSTATUS_GOOD, -1, -std::chrono::minutes(1),
         std::chrono::hours(1), false, netlib::ssl::kRevokeStatusGood, ""},
        {"revoked, key compromise", V_OCSP_CERTSTATUS_REVOKED, OCSP_REVOKED_STATUS_KEYCOMPROMISE,
         -std::chrono::minutes(1), std::chrono::hours(1), true, netlib::ssl::kRevokeStatusRevoked,
         "keyCompromise"},
        {"revoked without reason", V_OCSP_CERTSTATUS_REVOKED, -1, -std::chrono::minutes(1),
         std::chrono::hours(1), true, netlib::ssl::kRevokeStatusRevoked, "(UNKNOWN)"},
        {"unknown", V_OCSP_CERTSTATUS_UNKNOWN, -1, -std::chrono::minutes(1), std::chrono::hours(1), true,
         netlib::ssl::kRevokeStatusUnknown, ""},
        {"past its next update", V_OCSP_CERTSTATUS_GOOD, -1, -std::chrono::hours(48), -std::chrono::hours(24),
         true, netlib::ssl::kRevokeStatusUnknown, ""},
        {"older than a day", V_OCSP_CERTSTATUS_GOOD, -1, -std::chrono::hours(25), std::chrono::hours(24),
         true, netlib::ssl::kRevokeStatusUnknown, ""},
        {"issued in the future", V_OCSP_CERTSTATUS_GOOD, -1, std::chrono::hours(1), std::chrono::hours(2),
         true, netlib::ssl::kRevokeStatusUnknown, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::OcspAnswerSpec answer;
        test_support::OcspSingleSpec single;
        single.cert = &leaf;
        single.status = c.status;
        single.reason = c.reason;
        single.this_update = c.this_update;
        single.next_update = c.next_update;
        single.has_next_update = c.has_next;
        answer.singles.push_back(single);
        const auto der = test_support::MakeOcspResponseDer(ca_, answer);
        test_support::log_capture_t capture;
        const SCertificateStatus found = status_in(der, leaf);
        EXPECT_EQ(found.status, c.expected);
        EXPECT_EQ(found.reason, c.reason_text);
        EXPECT_EQ(found.source, c.expected == netlib::ssl::kRevokeStatusUnknown
                                    ? netlib::ssl::kRevokeStatusSourceUnknown
                                    : netlib::ssl::kRevokeStatusSourceOcsp);
        EXPECT_EQ(status_in(der, other).status, netlib::ssl::kRevokeStatusUnknown);
        CCertificateStatusCache cache;
        COcspResponseApplier(parse(der)).ApplyToCache(cache);
        EXPECT_EQ(cache.Lookup(holder_of(leaf), issuer()).status, c.expected);
        if (c.expected == netlib::ssl::kRevokeStatusUnknown) {
            EXPECT_NE(
                capture.bodies().find("WARN|Unknown ocsp certificate status on ocsp single response.\n"),
                std::string::npos);
        }
        if (c.status != V_OCSP_CERTSTATUS_UNKNOWN && c.expected == netlib::ssl::kRevokeStatusUnknown) {
            EXPECT_NE(capture.bodies().find("WARN|OCSP single response is outside its validity period."),
                      std::string::npos)
                << capture.bodies();
        }
    }
}

TEST_F(OcspTest, ASha256IdMatchesAndIsCachedUnderSha256) {
    const auto leaf = leaf_with({});
    const auto der = answer_for(leaf, V_OCSP_CERTSTATUS_GOOD, EVP_sha256());
    EXPECT_EQ(status_in(der, leaf).status, netlib::ssl::kRevokeStatusGood);
    CCertificateStatusCache cache;
    COcspResponseApplier(parse(der)).ApplyToCache(cache);
    EXPECT_EQ(cache.Find(netlib::ssl::ocsp::CreateOcspCertId(holder_of(leaf), issuer(), EVP_sha256())).status,
              netlib::ssl::kRevokeStatusGood);
    EXPECT_EQ(cache.Find(netlib::ssl::ocsp::CreateOcspCertId(holder_of(leaf), issuer(), EVP_sha1())).status,
              netlib::ssl::kRevokeStatusUnknown);
    EXPECT_EQ(cache.Lookup(holder_of(leaf), issuer()).status, netlib::ssl::kRevokeStatusGood);
}

// A single response whose certificate id names an algorithm that is no digest: that one answer
// is refused on its own, and the cache goes on serving every certificate.
TEST_F(OcspTest, AnIdThatNamesNoDigestSpoilsOnlyItsOwnAnswer) {
    const auto leaf = leaf_with({});
    const auto other = leaf_with({}, "other");
    for (const int nid : {79, 71, 104, 933}) {
        SCOPED_TRACE(nid);
        test_support::OcspAnswerSpec answer;
        test_support::OcspSingleSpec odd;
        odd.cert = &leaf;
        odd.hash_nid = nid;
        test_support::OcspSingleSpec plain;
        plain.cert = &other;
        answer.singles = {odd, plain};
        const auto der = test_support::MakeOcspResponseDer(ca_, answer);
        test_support::log_capture_t capture;
        CCertificateStatusCache cache;
        COcspResponseApplier(parse(der)).ApplyToCache(cache);
        const std::string refusal = "Failed to convert nid(" + std::to_string(nid) + ") to hash.";
        EXPECT_NE(capture.bodies().find("ERR |Failed to apply ocsp single response.\n"), std::string::npos)
            << capture.bodies();
        EXPECT_NE(capture.bodies().find(refusal), std::string::npos) << capture.bodies();
        EXPECT_EQ(cache.Lookup(holder_of(leaf), issuer()).status, netlib::ssl::kRevokeStatusUnknown);
        EXPECT_EQ(cache.Lookup(holder_of(other), issuer()).status, netlib::ssl::kRevokeStatusGood);
        // A later answer for the first certificate is taken as well.
        COcspResponseApplier(parse(answer_for(leaf))).ApplyToCache(cache);
        EXPECT_EQ(cache.Lookup(holder_of(leaf), issuer()).status, netlib::ssl::kRevokeStatusGood);
    }
}

TEST_F(OcspTest, VerifyAcceptsOnlyAResponderTheStoreTrusts) {
    const auto leaf = leaf_with({});
    const COcspResponseApplier applier(parse(answer_for(leaf)));
    const test_support::TestCa stranger("Stranger CA");
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted);
        X509_STORE* store = X509_STORE_new();
        X509_STORE_add_cert(store, trusted ? ca_.Cert().Get() : stranger.Cert().Get());
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, store, leaf.Get(), nullptr);
        const std::string what = what_of([&] { applier.Verify(ctx); });
        if (trusted) {
            EXPECT_EQ(what, "<nothing thrown>");
        } else {
            EXPECT_NE(what.find("Failed to verify ocsp basic response."), std::string::npos) << what;
            EXPECT_NE(what.find("Failed to verify ocsp response."), std::string::npos) << what;
        }
        X509_STORE_CTX_free(ctx);
        X509_STORE_free(store);
    }
}

}  // namespace
