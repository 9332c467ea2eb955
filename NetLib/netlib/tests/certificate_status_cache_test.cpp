#include <string>

#include <gtest/gtest.h>

#include "NetLib/netlib/ssl/certificate_status_cache.h"
#include "NetLib/netlib/ssl/ocsp/ocsp_utils.h"
#include "tests/support/test_certificates.h"
#include "tests/support/what_of.h"

namespace {

using netlib::ssl::CCertificateStatusCache;
using netlib::ssl::SCertificateStatus;
using test_support::what_of;

SCertificateStatus status_record(netlib::ssl::ERevokeStatus status, int64_t this_update) {
    SCertificateStatus record(status);
    record.source = netlib::ssl::kRevokeStatusSourceCrl;
    record.thisUpdate = this_update;
    record.nextUpdate = this_update + 100;
    return record;
}

TEST(RevokeStatus, NamesItsValues) {
    EXPECT_EQ(netlib::ssl::ERevokeStatusToString(0), "Unknown");
    EXPECT_EQ(netlib::ssl::ERevokeStatusToString(1), "Good");
    EXPECT_EQ(netlib::ssl::ERevokeStatusToString(2), "Revoked");
    EXPECT_EQ(what_of([] { netlib::ssl::ERevokeStatusToString(3); }), "Unknown ERevokeStatus: 3.");
    EXPECT_EQ(netlib::ssl::ERevokeStatusSourceToString(0), "Unknown");
    EXPECT_EQ(netlib::ssl::ERevokeStatusSourceToString(1), "Crl");
    EXPECT_EQ(netlib::ssl::ERevokeStatusSourceToString(2), "Ocsp");
    EXPECT_EQ(what_of([] { netlib::ssl::ERevokeStatusSourceToString(-1); }),
              "Unknown ERevokeStatusSource: -1.");
    const SCertificateStatus initial;
    EXPECT_EQ(initial.status, netlib::ssl::kRevokeStatusUnknown);
    EXPECT_EQ(initial.source, netlib::ssl::kRevokeStatusSourceUnknown);
    const SCertificateStatus good(netlib::ssl::kRevokeStatusGood);
    EXPECT_EQ(good.source, netlib::ssl::kRevokeStatusSourceUnknown);
    EXPECT_EQ(good.thisUpdate, 0);
}

class CertificateStatusCacheTest : public ::testing::Test {
protected:
    CertificateStatusCacheTest()
        : ca_("Status cache CA"),
          leaf_(ca_.Issue(test_support::TestKey::Ec(), test_support::CertSpec())),
          cert_(leaf_.NewReference()),
          issuer_(ca_.Cert().NewReference()) {}

    boost::shared_ptr<crypto::openssl::CCertId> id(const EVP_MD* digest) const {
        return netlib::ssl::ocsp::CreateOcspCertId(cert_, issuer_, digest);
    }

    test_support::TestCa ca_;
    test_support::TestCert leaf_;
    crypto::openssl::CX509 cert_;
    crypto::openssl::CX509 issuer_;
};

TEST_F(CertificateStatusCacheTest, LookupGivesTheLatestKnownRecordOverAllHashes) {
    CCertificateStatusCache cache;
    EXPECT_EQ(cache.Lookup(cert_, issuer_).status, netlib::ssl::kRevokeStatusUnknown);
    cache.Insert(id(EVP_sha1()), status_record(netlib::ssl::kRevokeStatusRevoked, 1000));
    EXPECT_EQ(cache.Lookup(cert_, issuer_).status, netlib::ssl::kRevokeStatusRevoked);
    cache.Insert(id(EVP_sha256()), status_record(netlib::ssl::kRevokeStatusGood, 2000));
    const SCertificateStatus later = cache.Lookup(cert_, issuer_);
    EXPECT_EQ(later.status, netlib::ssl::kRevokeStatusGood);
    EXPECT_EQ(later.thisUpdate, 2000);
    EXPECT_EQ(later.nextUpdate, 2100);
    EXPECT_EQ(cache.FindLocked(id(EVP_sha1())).status, netlib::ssl::kRevokeStatusRevoked);

    // A later insert under an equal id replaces the record.
    cache.Insert(id(EVP_sha1()), status_record(netlib::ssl::kRevokeStatusGood, 3000));
    EXPECT_EQ(cache.Find(id(EVP_sha1())).status, netlib::ssl::kRevokeStatusGood);
    EXPECT_EQ(cache.Lookup(cert_, issuer_).thisUpdate, 3000);

    // Another certificate of the same issuer knows nothing yet.
    const auto other = ca_.Issue(test_support::TestKey::Ec(), test_support::CertSpec());
    EXPECT_EQ(cache.Lookup(crypto::openssl::CX509(other.NewReference()), issuer_).status,
              netlib::ssl::kRevokeStatusUnknown);
}

TEST_F(CertificateStatusCacheTest, KnownRecordsWithoutUpdateTimeAreNeverChosen) {
    CCertificateStatusCache cache;
    cache.Insert(id(EVP_sha1()), status_record(netlib::ssl::kRevokeStatusGood, 0));
    EXPECT_EQ(cache.Lookup(cert_, issuer_).status, netlib::ssl::kRevokeStatusUnknown);
    EXPECT_EQ(cache.Find(id(EVP_sha1())).status, netlib::ssl::kRevokeStatusGood);
}

}  // namespace
